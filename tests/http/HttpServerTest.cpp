/*
 * Drives ZK::HttpServer over real loopback sockets through ServerFixture. Each test starts a
 * server on a system-chosen port, sends raw request bytes, compares the whole answer byte for byte
 * with httpResponse, and checks what the RecordingListener received. The expected answers show the
 * server replying HTTP/1.0 with text/html and no-store by default, serving one request per
 * connection and then closing. The later tests drive start and stop directly, including on an
 * io_service the test runs itself. They check listening failures, the closing of open connections,
 * and that stop waits for a handler that is running.
 */
#include "HttpTestSupport.h"
#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/HttpServer/HttpReply.h>
#include <ZKFramework/HttpServer/HttpServerRequest.h>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using ZK::MessageWriter;
using ZK::MethodCodes;
using ZK::ServerRequest;
using ZK::Test::exchangeWith;
using ZK::Test::ServerFixture;

// The answer when the listener writes nothing: its writer is released unwritten, which gives 200
// with an empty body.
const std::string OkEmpty = ZK::Test::httpResponse(
    "HTTP/1.0 200 OK", {"Content-Length: 0", "Content-Type: text/html", "Cache-Control: no-store"}, "");

// Ends the reply after one write, so the answer's Content-Length is the body's size, 6 for
// "abcdef" below.
void echoBody(const RefPtr<ServerRequest>& request) {
    RefPtr<MessageWriter> writer = request->getWriter();
    writer->write(request->getBody());
    writer->end();
}

TEST(HttpServer, PortZeroBindsASystemPortThatRequestUrlsCarry) {
    ServerFixture fixture;
    const int port = fixture.server().getPort();
    // Port 0 was configured; after start, getPort reports the port actually bound, and getBaseUrl
    // is built from it.
    ASSERT_NE(0, port);
    EXPECT_EQ("http://localhost:" + std::to_string(port), fixture.server().getBaseUrl());
    EXPECT_EQ(OkEmpty, fixture.get("/x?y=1"));
    auto requests = fixture.listener().requests();
    ASSERT_EQ(1u, requests.size());
    // The URL holds scheme http, host localhost and the bound port, and the target "/x?y=1" is
    // split at '?' into path "/x" and query "y=1".
    const ZK::Url& url = requests[0]->getUrl();
    std::string scheme, host, path, query;
    url.getScheme(scheme);
    url.getHost(host);
    url.getPath(path);
    url.getQuery(query);
    EXPECT_EQ("http", scheme);
    EXPECT_EQ("localhost", host);
    EXPECT_EQ(port, url.getPort());
    EXPECT_EQ("/x", path);
    EXPECT_EQ("y=1", query);
}

TEST(HttpServer, AssemblesARequestSplitOverSeveralReads) {
    ServerFixture fixture;
    fixture.listener().setHandler(echoBody);
    // The target, a header name, a header value and the body each span two reads.
    const std::string answer =
        fixture.exchange({"POST /con", "tent/a%20b?q=1 HTTP/1.1\r\nHost: localhost\r\nX-Sp", "lit: first ",
                          "second\r\nContent-Length: 6\r\n\r\nabc", "def"});
    // The 6-byte body arrives as "abc" and "def" yet is echoed whole, so the handler ran only once
    // the declared length had been read.
    EXPECT_EQ(ZK::Test::httpResponse(
                  "HTTP/1.0 200 OK",
                  {"Content-Length: 6", "Content-Type: text/html", "Cache-Control: no-store"}, "abcdef"),
              answer);
    auto requests = fixture.listener().requests();
    ASSERT_EQ(1u, requests.size());
    const RefPtr<ServerRequest>& request = requests[0];
    EXPECT_EQ(MethodCodes::Post, request->getMethodCode());
    // Segments are percent-decoded, so "a%20b" becomes "a b", while the query stays "q=1".
    EXPECT_EQ((std::vector<std::string>{"content", "a b"}), request->getSegments());
    std::string query;
    request->getUrl().getQuery(query);
    EXPECT_EQ("q=1", query);
    // The value's two parts, "first " and "second", are joined with no blank added.
    EXPECT_EQ("first second", request->getHeaders().at("X-Split"));
    EXPECT_EQ("localhost", request->getHeaders().at("Host"));
    EXPECT_EQ(1u, request->getHeaders().count("Content-Length"));
    auto http = request.dynamicCast<ZK::HttpServerRequest>();
    ASSERT_TRUE(http.isValid());
    // The request keeps the client's HTTP/1.1, although the answer's status line says HTTP/1.0.
    EXPECT_EQ(1, http->getHttpMajor());
    EXPECT_EQ(1, http->getHttpMinor());
}

TEST(HttpServer, ReadsNothingAfterTheFirstRequest) {
    ServerFixture fixture;
    fixture.listener().setHandler(echoBody);
    const std::string first = "POST /a HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1\r\n\r\n1";
    const std::string second = "POST /b HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1\r\n\r\n2";
    const std::string expected = ZK::Test::httpResponse(
        "HTTP/1.0 200 OK", {"Content-Length: 1", "Content-Type: text/html", "Cache-Control: no-store"}, "1");
    // In the same read as the first request, and in a later one.
    EXPECT_EQ(expected, fixture.exchange({first + second}));
    EXPECT_EQ(expected, fixture.exchange({first, second}));
    // Two exchanges make two connections: the listener sees one request per connection, both for
    // /a, and "1" is echoed each time, so the bytes of /b are never parsed.
    auto requests = fixture.listener().requests();
    ASSERT_EQ(2u, requests.size());
    for (const auto& request : requests)
        EXPECT_EQ((std::vector<std::string>{"a"}), request->getSegments());
}

// What the parser refuses, and what is beyond a limit, is answered 400 at
// once, without waiting for (or reading) a body.
TEST(HttpServer, AnswersMalformedAndOversizedRequestsWithBadRequest) {
    // A head of 10,000 lines "X-0: v" to "X-9999: v".
    std::string manyHeaders = "GET /m HTTP/1.1\r\n";
    for (int i = 0; i < 10000; ++i)
        manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    const struct {
        const char* name;
        std::string request;
    } cases[] = {
        {"not HTTP", "NOT HTTP AT ALL\r\n\r\n"},
        {"a blank before the colon", "GET /m HTTP/1.1\r\nHost : evil.example\r\n\r\n"},
        {"HTTP/1.1 without Host", "GET /m HTTP/1.1\r\n\r\n"},
        {"a 1 MB target", "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n"},
        {"10,000 headers", manyHeaders + "\r\n"},
        {"a declared body beyond 16 MiB", "POST /m HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n"},
        {"a chunked body beyond 16 MiB",
         "POST /m HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1000001\r\n" + std::string(16777217, 'b')},
    };
    // The chunk size line "1000001" is hexadecimal for 16,777,217 bytes, one past 16 MiB
    // (16,777,216), like the declared length in the case before it. All cases share this fixture,
    // each on a connection of its own.
    ServerFixture fixture;
    // The expected body is the server's stock 400 page, so the expected Content-Length follows
    // that page's size.
    const std::string& page = ZK::HttpReply::stockBody(400);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(ZK::Test::httpResponse("HTTP/1.0 400 Bad Request",
                                         {"Content-Length: " + std::to_string(page.size()),
                                          "Content-Type: text/html", "Cache-Control: no-store"},
                                         page),
                  fixture.exchange({testCase.request}));
    }
    // None of the refused requests reached the listener.
    EXPECT_TRUE(fixture.listener().requests().empty());
}

TEST(HttpServer, AnswersATargetThatMakesNoUrlWithBadRequest) {
    ServerFixture fixture;
    // An absolute-form target naming another host. Only the start of the answer is checked: find
    // returns 0 when the status line opens it.
    const std::string answer = fixture.get("http://elsewhere/x");
    EXPECT_EQ(0u, answer.find("HTTP/1.0 400 Bad Request\r\n")) << answer;
    EXPECT_TRUE(fixture.listener().requests().empty());
}

TEST(HttpServer, PassesTheMethodCodes) {
    ServerFixture fixture;
    // The expected codes are matched by position, and HEAD and GET both yield MethodCodes::Get.
    const std::pair<const char*, int> methods[] = {{"DELETE", MethodCodes::Delete},
                                                   {"GET", MethodCodes::Get},
                                                   // HEAD is served as GET, without the body.
                                                   {"HEAD", MethodCodes::Get},
                                                   {"POST", MethodCodes::Post},
                                                   {"PUT", MethodCodes::Put},
                                                   {"OPTIONS", 6},
                                                   {"TRACE", 7},
                                                   {"MKCOL", 10},
                                                   {"REPORT", 16},
                                                   {"M-SEARCH", 20},
                                                   {"PATCH", 24},
                                                   {"PURGE", 25}};
    // exchange reads until the server closes, so the requests arrive one at a time and the
    // listener's list keeps their order.
    for (const auto& method : methods)
        fixture.exchange({std::string(method.first) + " /m HTTP/1.1\r\nHost: localhost\r\n\r\n"});
    auto requests = fixture.listener().requests();
    ASSERT_EQ(std::size(methods), requests.size());
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(methods[i].second, requests[i]->getMethodCode()) << methods[i].first;
}

// "localhost" resolves to either address, depending on the resolver.
TEST(HttpServer, ListensOnBothLoopbackAddressesWithOnePort) {
    if (!ZK::Test::hasIpv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback here";
    ServerFixture fixture;
    // The same port answers on both addresses, so a client reaches the server whichever one
    // localhost resolves to.
    EXPECT_EQ(OkEmpty, fixture.exchange({"GET / HTTP/1.0\r\n\r\n"}, "::1"));
    EXPECT_EQ(OkEmpty, fixture.exchange({"GET / HTTP/1.0\r\n\r\n"}, "127.0.0.1"));
}

// A browser tries "::1" first for "localhost": a port another program holds
// there is not served on 127.0.0.1 alone, where the page would find the
// other program first.
TEST(HttpServer, RefusesAPortTakenAtTheIpv6Loopback) {
    if (!ZK::Test::hasIpv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback here";
    namespace ip = boost::asio::ip;
    boost::asio::io_service service;
    // Port 0 on ::1 lets the system pick a free port, which this acceptor now holds.
    ip::tcp::acceptor blocker(service, ip::tcp::endpoint(ip::make_address("::1"), 0));
    const int port = blocker.local_endpoint().port();
    ZK::Test::RecordingListener listener;
    ZK::HttpServer server;
    server.setListener(&listener);
    server.setPort(port);
    server.start();
    // The clash at ::1 keeps start from listening anywhere: isListening is false, and
    // listenFailure gives the address, the port and the system's message.
    EXPECT_FALSE(server.isListening());
    EXPECT_EQ("[::1]:" + std::to_string(port) + ": Address already in use", server.listenFailure());
    EXPECT_EQ("", exchangeWith("127.0.0.1", port, {"GET / HTTP/1.0\r\n\r\n"}));
    server.stop();
}

TEST(HttpServer, KeepsTheConfiguredPortWhenNothingCanBeBound) {
    if (!ZK::Test::hasIpv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback here";
    namespace ip = boost::asio::ip;
    boost::asio::io_service service;
    ip::tcp::acceptor v6(service, ip::tcp::endpoint(ip::make_address("::1"), 0));
    const int port = v6.local_endpoint().port();
    ip::tcp::acceptor v4(service);
    boost::system::error_code error;
    v4.open(ip::tcp::v4());
    // The error overload lets the test skip, rather than throw, when that IPv4 port is already
    // taken.
    v4.bind(ip::tcp::endpoint(ip::make_address("127.0.0.1"), port), error);
    if (error)
        GTEST_SKIP() << "the IPv4 port is in use by another program";
    v4.listen();
    ZK::HttpServer server;
    server.setPort(port);
    server.start();
    // With both addresses held, getPort still reports the configured port rather than 0.
    EXPECT_EQ(port, server.getPort());
    server.stop();
}

TEST(HttpServer, StopClosesOpenConnectionsAndDropsLaterReplies) {
    RefPtr<MessageWriter> held;
    std::string idleAnswer, heldAnswer;
    {
        ServerFixture fixture;
        // The handler keeps the writer and returns without ending it, so the reply stays pending
        // after the listener returns.
        fixture.listener().setHandler(
            [&held](const RefPtr<ServerRequest>& request) { held = request->getWriter(); });
        const int port = fixture.server().getPort();
        // One client that never completes its request, one whose writer a
        // "job" keeps past the server's stop.
        const std::string address = ZK::Test::serverAddress();
        std::thread idle([&] { idleAnswer = exchangeWith(address, port, {"GET /idle HTTP/1.1\r\n"}); });
        // The idle client is connected at the stop.
        ASSERT_TRUE(ZK::Test::waitUntil([&] { return fixture.server().openConnectionCount() == 1; }));
        std::thread waiting(
            [&] { heldAnswer = exchangeWith(address, port, {"GET /held HTTP/1.0\r\n\r\n"}); });
        // The held request must reach the listener before the stop; otherwise held would still be
        // empty.
        ASSERT_TRUE(fixture.listener().waitForRequests(1));
        // Stop closes both connections, so each client reads until the close and gets nothing.
        fixture.server().stop();
        idle.join();
        waiting.join();
        // The writer outlives the stop: it stays open and accepts a write and an end without
        // throwing, and only then reports closed. By then its client has already read an empty
        // answer.
        EXPECT_TRUE(held->isOpen());
        held->write("late");
        held->end();
        EXPECT_FALSE(held->isOpen());
    }
    // The writer is released only after the fixture, and with it the server, has been destroyed.
    held = RefPtr<MessageWriter>();
    EXPECT_EQ("", idleAnswer);
    EXPECT_EQ("", heldAnswer);
}

// A listener that throws has its request answered 500, unless it handed the
// writer to a job first: then the job's answer goes out, and the I/O thread
// must not write into the reply the job is building.
TEST(HttpServer, AnswersAListenerExceptionOnlyWhenNoJobHoldsTheWriter) {
    // 4000 bytes, matching the job's 1000 writes of "jjjj".
    const std::string jobContent(4000, 'j');
    const std::string internalError = ZK::HttpReply::stockBody(500);
    const struct {
        const char* name;
        bool handsOver;
        std::string expected;
    } cases[] = {
        {"no job", false,
         ZK::Test::httpResponse("HTTP/1.0 500 Internal Server Error",
                                {"Content-Length: " + std::to_string(internalError.size()),
                                 "Content-Type: text/html", "Cache-Control: no-store"},
                                internalError)},
        {"a job holds the writer", true,
         ZK::Test::httpResponse(
             "HTTP/1.0 200 OK",
             {"Content-Length: 4000", "Content-Type: text/html", "Cache-Control: no-store"}, jobContent)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ServerFixture fixture;
        // The promise carries the job's thread out of the handler so that the test can join it.
        std::promise<std::thread> job;
        const bool handsOver = testCase.handsOver;
        fixture.listener().setHandler([&job, handsOver](const RefPtr<ServerRequest>& request) {
            if (handsOver) {
                RefPtr<MessageWriter> writer = request->getWriter();
                job.set_value(std::thread([writer] {
                    for (int i = 0; i < 1000; ++i)
                        writer->write("jjjj");
                    writer->end();
                }));
            }
            // The listener throws in both cases; in the second, it throws after the handover.
            throw std::runtime_error("listener failed");
        });
        // When the job holds the writer, only the job's complete 4000-byte answer is expected,
        // with no 500 mixed in.
        EXPECT_EQ(testCase.expected, fixture.get("/x"));
        if (handsOver)
            job.get_future().get().join();
    }
}

TEST(HttpServer, StartsAgainAfterStop) {
    ServerFixture fixture;
    fixture.server().stop();
    // setPort(0) asks for a new system-chosen port, and get then uses whatever getPort reports.
    fixture.server().setPort(0);
    fixture.server().start();
    EXPECT_EQ(OkEmpty, fixture.get("/again"));
}

} // namespace

namespace {

TEST(HttpServer, ServesOnALentServiceAndLeavesItRunning) {
    boost::asio::io_service lent;
    // The work object keeps run from returning while the service has nothing to do.
    auto work = std::make_unique<boost::asio::io_service::work>(lent);
    std::thread runner([&lent] { lent.run(); });
    {
        ZK::Test::RecordingListener listener;
        ZK::HttpServer server;
        // The server runs its handlers on the lent service instead of on a service of its own.
        server.setIoService(&lent);
        server.setListener(&listener);
        server.setPort(0);
        server.start();
        // An idle client is open while the server stops.
        std::thread idle([&] {
            EXPECT_EQ("",
                      exchangeWith(ZK::Test::serverAddress(), server.getPort(), {"GET /idle HTTP/1.1\r\n"}));
        });
        EXPECT_EQ(OkEmpty,
                  exchangeWith(ZK::Test::serverAddress(), server.getPort(), {"GET / HTTP/1.0\r\n\r\n"}));
        server.stop();
        idle.join();
    }
    std::promise<void> ran;
    // A handler posted after the stop still runs, which shows the stop left the lent service
    // running.
    lent.post([&ran] { ran.set_value(); });
    ran.get_future().wait();
    // Dropping the work lets run return once the service is idle, so the runner can be joined.
    work.reset();
    runner.join();
}

} // namespace

namespace {

// On a lent service, stop must not return while a handler of the server is
// still running on the service's thread: the server may be destroyed right
// after stop, and the handler would then go on inside a destroyed server.
TEST(HttpServer, StopOnALentServiceWaitsForTheHandlerThatIsRunning) {
    boost::asio::io_service lent;
    auto work = std::make_unique<boost::asio::io_service::work>(lent);
    std::thread runner([&lent] { lent.run(); });
    std::promise<void> inside;
    std::promise<void> release;
    // Atomic because the handler sets it on the service's thread while the stopping thread reads
    // it.
    std::atomic<bool> handlerDone{false};
    std::string answer;
    {
        ZK::Test::RecordingListener listener;
        listener.setHandler([&](const RefPtr<ServerRequest>&) {
            inside.set_value();
            release.get_future().wait();
            handlerDone = true;
        });
        ZK::HttpServer server;
        server.setIoService(&lent);
        server.setListener(&listener);
        server.setPort(0);
        server.start();
        std::thread client([&] {
            answer = exchangeWith(ZK::Test::serverAddress(), server.getPort(), {"GET / HTTP/1.0\r\n\r\n"});
        });
        // From here on, the handler is running and blocked on release.
        inside.get_future().wait();
        bool doneWhenStopped = false;
        // stop runs on a thread of its own, since it is expected to block until the handler
        // returns.
        auto stopped = std::async(std::launch::async, [&] {
            server.stop();
            doneWhenStopped = handlerDone;
        });
        // A stop that does not wait returns at once.
        EXPECT_EQ(std::future_status::timeout, stopped.wait_for(std::chrono::milliseconds(200)));
        // Releasing the handler lets it finish, which in turn lets stop return.
        release.set_value();
        stopped.get();
        // handlerDone was read right after stop returned, on the same thread, and must already be
        // true.
        EXPECT_TRUE(doneWhenStopped);
        client.join();
    }
    work.reset();
    runner.join();
}

} // namespace
