/*
 * Tests how the server's root passes a request to a named child and answers for it. Each test adds
 * a probe child whose GET returns a fixed status, sends a request either directly or through
 * onRequest, and compares the status the server returns with what the RecordingSink got written.
 * The returned status is the child's own, while the written answer keeps only some error codes and
 * turns the rest into 404, with 0 written as 500.
 */
#include "TestServer.h"
#include "support/AssertRecorder.h"
#include "support/RecordingSink.h"
#include <ZKFramework/Core/BasicServerHandlerPart.h>
#include <ZKFramework/Core/DirectResponseWriter.h>
#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/ServerRequest.h>

#include <gtest/gtest.h>

namespace {

using ZK::Test::RecordingSink;
using ZK::Test::TestServer;
using Strings = std::vector<std::string>;

// A child whose GET answers the status it is given.
RefPtr<ZK::BasicServerHandlerPart> answering(std::uint16_t status) {
    // The child is named probe, which the tests reach at /probe.
    RefPtr<ZK::BasicServerHandlerPart> probe(new ZK::BasicServerHandlerPart("probe"));
    probe->_onGet = [status](const RefPtr<ZK::ServerRequest>&) {
        return status;
    };
    return probe;
}

// (0 without an answer is a handler that forgot to answer: 500.)
TEST(RootDispatch, ErrorStatusesAreAnsweredAsTheyAreOrAs404) {
    const struct {
        std::uint16_t status;
        const char* answer;
    } cases[] = {
        {0, "error:500"},   {400, "error:400"}, {401, "error:401"}, {403, "error:403"},
        {500, "error:500"}, {404, "error:404"}, {405, "error:404"}, {501, "error:404"},
        {302, "error:404"}, {503, "error:503"}, {504, "error:504"}, {200, "error:404"},
    };
    TestServer server;
    for (const auto& c : cases) {
        server.addHandler(answering(c.status));
        RefPtr<RecordingSink> sink(new RecordingSink);
        // Method 1 is a GET. The server returns the child's status unchanged even where the sink
        // shows another code: 405 returns 405 but writes error:404.
        EXPECT_EQ(server.handleDirectRequest("/probe", "", sink, 1), c.status);
        EXPECT_EQ(sink->calls(), Strings{c.answer}) << c.status;
    }
}

TEST(RootDispatch, TheRootItselfAnswersNoMethod) {
    TestServer server;
    server.addHandler(answering(0));
    RefPtr<RecordingSink> sink(new RecordingSink);
    // The root path reaches no child. The server returns 501 yet writes error:404.
    EXPECT_EQ(server.handleDirectRequest("/", "", sink, 1), 501);
    EXPECT_EQ(sink->calls(), Strings{"error:404"});
}

TEST(RootDispatch, OnRequestGoesThroughTheRoot) {
    TestServer server;
    server.addHandler(answering(403));
    RefPtr<RecordingSink> sink(new RecordingSink);
    RefPtr<ZK::ServerRequest> request(
        new ZK::ServerRequest("http://localhost:1/probe", ZK::MethodCodes::Get, "", "SrvReq"));
    request->setWriter(RefPtr<ZK::MessageWriter>(new DirectResponseWriter(sink)));
    EXPECT_EQ(static_cast<ZK::ServerListener&>(server).onRequest(request), 403);
    request = RefPtr<ZK::ServerRequest>();
    EXPECT_EQ(sink->calls(), Strings{"error:403"});
}

TEST(RootDispatch, AnErrorForARequestWithoutWriterIsReportedNotDereferenced) {
    ZK::Test::AssertRecorder recorder;
    TestServer server;
    RefPtr<ZK::ServerRequest> request(
        new ZK::ServerRequest("http://localhost/none", ZK::MethodCodes::Get, "", "SrvReq"));
    // With no writer set, the server still returns 501, and the failed null check on the writer is
    // recorded instead of being dereferenced. The condition text is the one RefPtr reports for an
    // empty pointer.
    EXPECT_EQ(server.onRequest(request), 501);
    EXPECT_EQ(recorder.conditions(), Strings{"_object != NULL"});
}

} // namespace
