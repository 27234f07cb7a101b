/*
 * Tests the request routing of BasicServerHandlerPart trees. A handler either answers with its own
 * per-method callback once the request's path has been consumed, or passes the request to the
 * child whose name exactly matches the next path segment; otherwise the result is 501. The tests
 * build small trees from requests made by request(), check the status codes, and check that
 * children are replaced, removed and reference-counted as expected, and that requests through one
 * parent are handled one at a time.
 */
#include <ZKFramework/Core/BasicServerHandlerPart.h>
#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/ServerRequest.h>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using ZK::BasicServerHandlerPart;
using ZK::ServerRequest;
using ZK::ServerResourceHandlerBase;
using Handler = RefPtr<BasicServerHandlerPart>;

// Only the path varies between requests; it is appended to a fixed localhost URL and given the
// method code as passed.
RefPtr<ServerRequest> request(int method, const std::string& path) {
    return RefPtr<ServerRequest>(new ServerRequest("http://localhost" + path, method, "", "SrvReq"));
}

BasicServerHandlerPart::Callback answer(std::uint16_t status) {
    return [status](const RefPtr<ServerRequest>&) {
        return status;
    };
}

// The codes are mapped by the table: 1 reaches _onGet, 4 reaches _onPut, 3 reaches _onPost and 0
// reaches _onDelete. Codes 2 and 5, and any method without a callback, answer 501.
TEST(HandlerTree, DispatchesOnTheMethodWhereThePathRunsOut) {
    Handler leaf(new BasicServerHandlerPart("items"));
    leaf->_onGet = answer(201);
    leaf->_onPut = answer(202);
    leaf->_onPost = answer(203);
    leaf->_onDelete = answer(204);
    Handler bare(new BasicServerHandlerPart("bare"));
    const struct {
        Handler handler;
        int method;
        std::uint16_t status;
    } cases[] = {
        {leaf, 1, 201}, {leaf, 4, 202}, {leaf, 3, 203}, {leaf, 0, 204}, {leaf, 2, 501},
        {leaf, 5, 501}, {bare, 1, 501}, {bare, 4, 501}, {bare, 3, 501}, {bare, 0, 501},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.handler->handle(request(c.method, "/")), c.status)
            << c.handler->getName() << " " << c.method;
    // A null request answers 501 instead of reaching a callback.
    EXPECT_EQ(leaf->handle(RefPtr<ServerRequest>()), 501);
}

// Each child matching a segment consumes it, so "list" sees the path as exhausted. An extra
// segment, a differently cased name, or stopping at a handler without _onGet all give 501.
TEST(HandlerTree, RoutesByExactSegmentNameAndConsumesTheSegment) {
    Handler root(new BasicServerHandlerPart("/"));
    Handler files(new BasicServerHandlerPart("files"));
    Handler list(new BasicServerHandlerPart("list"));
    list->_onGet = [](const RefPtr<ServerRequest>& r) {
        return r->isPathExhausted() ? 200 : 500;
    };
    files->addHandler(list);
    root->addHandler(files);

    EXPECT_EQ(root->handle(request(ZK::MethodCodes::Get, "/files/list")), 200);
    EXPECT_EQ(root->handle(request(ZK::MethodCodes::Get, "/files/list/more")), 501);
    EXPECT_EQ(root->handle(request(ZK::MethodCodes::Get, "/Files/list")), 501);
    EXPECT_EQ(root->handle(request(ZK::MethodCodes::Get, "/files")), 501);

    RefPtr<ServerRequest> unknown = request(ZK::MethodCodes::Get, "/nothing/here");
    // With no matching child, routing answers 501; the check that follows reads the request's
    // segment index after the failed attempt.
    EXPECT_EQ(root->routeToChild(unknown), 501);
    EXPECT_EQ(unknown->getSegmentIndex(), 1u);
    RefPtr<ServerRequest> exhausted = request(ZK::MethodCodes::Get, "/");
    EXPECT_EQ(root->routeToChild(exhausted), 501);
}

// Adding a second child named "a" replaces the first, and adding a null handler changes nothing.
// Removing a name forgets the child, and removing it again is harmless.
TEST(HandlerTree, AddingAnExistingNameReplacesAndRemovingForgets) {
    Handler root(new BasicServerHandlerPart("/"));
    Handler first(new BasicServerHandlerPart("a"));
    first->_onGet = answer(201);
    Handler second(new BasicServerHandlerPart("a"));
    second->_onGet = answer(202);
    root->addHandler(first);
    root->addHandler(second);
    root->addHandler(RefPtr<ServerResourceHandlerBase>());
    EXPECT_EQ(root->handle(request(ZK::MethodCodes::Get, "/a")), 202);
    // A use count of one means the root no longer holds the replaced handler.
    EXPECT_EQ(first.useCount(), 1);
    root->removeHandler("a");
    root->removeHandler("a");
    EXPECT_EQ(root->handle(request(ZK::MethodCodes::Get, "/a")), 501);
    EXPECT_EQ(second.useCount(), 1);
}

// Routing holds the parent's lock while the child works, so requests through
// one parent never overlap.
TEST(HandlerTree, RequestsThroughOneParentAreHandledOneAtATime) {
    Handler root(new BasicServerHandlerPart("/"));
    Handler work(new BasicServerHandlerPart("work"));
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // The counter is above zero only while a callback is inside. Finding it nonzero on entry means
    // two requests overlapped; the yield widens the window for that to happen.
    work->_onPost = [&](const RefPtr<ServerRequest>&) -> std::uint16_t {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::yield();
        inside.fetch_sub(1);
        return 0;
    };
    root->addHandler(work);
    // Both threads send 2000 requests each through the same root.
    auto run = [&] {
        for (int i = 0; i < 2000; ++i)
            root->handle(request(ZK::MethodCodes::Post, "/work"));
    };
    std::thread other(run);
    run();
    other.join();
    EXPECT_FALSE(overlapped);
}

} // namespace
