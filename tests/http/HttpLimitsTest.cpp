// What one client can make the server hold, and for how long: timeouts, the
// connection cap, refusals before the body, streamed files.
#include "HttpTestSupport.h"
#include "support/TempDir.h"
#include <ZKFramework/Core/FileSendingWriter.h>
#include <ZKFramework/HttpServer/HttpReply.h>

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

using ZK::MessageWriter;
using ZK::ServerRequest;
using ZK::Test::httpResponse;
using ZK::Test::ServerFixture;
namespace asio = boost::asio;

std::string stockAnswer(int status, const std::string& statusLine) {
    const std::string& page = ZK::HttpReply::stockBody(status);
    return httpResponse(statusLine,
                        {"Content-Length: " + std::to_string(page.size()), "Content-Type: text/html",
                         "Cache-Control: no-store"},
                        page);
}

ZK::HttpLimits shortTimeouts() {
    ZK::HttpLimits limits;
    limits.headTimeout = std::chrono::milliseconds(300);
    limits.bodyTimeout = std::chrono::milliseconds(300);
    limits.writeTimeout = std::chrono::milliseconds(300);
    return limits;
}

void echoBody(const RefPtr<ServerRequest>& request) {
    RefPtr<MessageWriter> writer = request->getWriter();
    writer->write(request->getBody());
    writer->end();
}

// A client that connects and stops half-way is closed without an answer
// once its time is up, and its connection is released.
TEST(HttpServerLimits, ClosesAConnectionWhoseRequestStalls) {
    const struct {
        const char* name;
        std::string sent;
    } cases[] = {
        {"nothing sent", ""},
        {"half a head", "GET /x HTTP/1.1\r\nHost: loc"},
        {"a body that stops",
         "POST /x HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n\r\n0123456789"},
    };
    ServerFixture fixture(shortTimeouts());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        asio::io_service service;
        auto client = ZK::Test::connectTo(service, fixture);
        asio::write(*client, asio::buffer(testCase.sent));
        EXPECT_EQ("", ZK::Test::readAll(*client));
        EXPECT_TRUE(ZK::Test::waitUntil([&] { return fixture.server().openConnectionCount() == 0; }));
    }
    EXPECT_TRUE(fixture.listener().requests().empty());
}

// A client that does not read its answer is closed once the reply has made
// no progress for the write timeout.
TEST(HttpServerLimits, ClosesAConnectionWhoseClientDoesNotRead) {
    ServerFixture fixture(shortTimeouts());
    const std::string content(32 << 20, 'c');
    fixture.listener().setHandler([&content](const RefPtr<ServerRequest>& request) {
        RefPtr<MessageWriter> writer = request->getWriter();
        writer->write(content);
        writer->end();
    });
    asio::io_service service;
    auto client = ZK::Test::connectTo(service, fixture);
    asio::write(*client, asio::buffer(std::string("GET /big HTTP/1.0\r\n\r\n")));
    ASSERT_TRUE(fixture.listener().waitForRequests(1));
    EXPECT_TRUE(ZK::Test::waitUntil([&] { return fixture.server().openConnectionCount() == 0; }));
    EXPECT_LT(ZK::Test::readAll(*client).size(), content.size());
}

TEST(HttpServerLimits, AnswersBeyondTheConnectionCapWith503) {
    ZK::HttpLimits limits;
    limits.maxConnections = 2;
    ServerFixture fixture(limits);
    asio::io_service service;
    auto first = ZK::Test::connectTo(service, fixture);
    auto second = ZK::Test::connectTo(service, fixture);
    ASSERT_TRUE(ZK::Test::waitUntil([&] { return fixture.server().openConnectionCount() == 2; }));
    EXPECT_EQ(stockAnswer(503, "HTTP/1.0 503 Service Unavailable"), fixture.get("/x"));
    first.reset();
    ASSERT_TRUE(ZK::Test::waitUntil([&] { return fixture.server().openConnectionCount() == 1; }));
    EXPECT_EQ(0u, fixture.get("/x").find("HTTP/1.0 200 OK\r\n"));
}

// A page of another site can post a huge body: it is refused from the head,
// and the client reads the answer without sending any of the body.
TEST(HttpServerLimits, RefusesAForeignOriginBeforeItsBody) {
    ServerFixture fixture;
    asio::io_service service;
    auto client = ZK::Test::connectTo(service, fixture);
    asio::write(*client, asio::buffer(std::string(
                             "POST /upload HTTP/1.1\r\nHost: localhost\r\n"
                             "Origin: http://evil.example\r\nContent-Length: 536870912\r\n\r\n")));
    EXPECT_EQ(stockAnswer(403, "HTTP/1.0 403 Forbidden"), ZK::Test::readAll(*client));
    EXPECT_TRUE(fixture.listener().requests().empty());
}

// "Expect: 100-continue" gets the interim line once the head passes the
// checks, and only then.
TEST(HttpServerLimits, SendsTheContinueLineWhenTheHeadPasses) {
    ServerFixture fixture;
    fixture.listener().setHandler(echoBody);
    asio::io_service service;
    auto client = ZK::Test::connectTo(service, fixture);
    asio::write(*client, asio::buffer(std::string("POST /x HTTP/1.1\r\nHost: localhost\r\n"
                                                  "Expect: 100-continue\r\nContent-Length: 3\r\n\r\n")));
    std::string interim;
    const std::size_t length = asio::read_until(*client, asio::dynamic_buffer(interim), "\r\n\r\n");
    EXPECT_EQ("HTTP/1.1 100 Continue\r\n\r\n", interim.substr(0, length));
    asio::write(*client, asio::buffer(std::string("abc")));
    EXPECT_EQ(httpResponse("HTTP/1.0 200 OK",
                           {"Content-Length: 3", "Content-Type: text/html", "Cache-Control: no-store"},
                           "abc"),
              interim.substr(length) + ZK::Test::readAll(*client));

    EXPECT_EQ(stockAnswer(403, "HTTP/1.0 403 Forbidden"),
              fixture.exchange({"POST /x HTTP/1.1\r\nHost: evil.example\r\nExpect: 100-continue\r\n"
                                "Content-Length: 3\r\n\r\n"}));
}

// Answers the request with the file at path through the writer's file seam.
ZK::Test::RecordingListener::Handler sendingFile(const std::string& path) {
    return [path](const RefPtr<ServerRequest>& request) {
        RefPtr<MessageWriter> writer = request->getWriter();
        auto* files = dynamic_cast<ZK::FileSendingWriter*>(writer.get());
        ASSERT_NE(nullptr, files);
        writer->setContentType("application/octet-stream");
        EXPECT_TRUE(files->sendFile(path));
        writer->write("ignored once a file is sent");
        writer->end();
    };
}

TEST(HttpResponseWriter, StreamsAFileFromDiskAndHeadGetsItsHeadOnly) {
    ZK::Test::TempDir dir;
    std::string content(3 << 20, ' ');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 23);
    const std::string path = dir.write("file.bin", content);
    ServerFixture fixture;
    fixture.listener().setHandler(sendingFile(path));
    const std::string head =
        httpResponse("HTTP/1.0 200 OK",
                     {"Content-Length: " + std::to_string(content.size()),
                      "Content-Type: application/octet-stream", "Cache-Control: max-age=0"},
                     "");
    EXPECT_TRUE(fixture.get("/file") == head + content);
    EXPECT_EQ(head, fixture.exchange({"HEAD /file HTTP/1.1\r\nHost: localhost\r\n\r\n"}));
}

TEST(HttpResponseWriter, AFileSentAfterContentOrErrorOrFromNowhereIsDeclined) {
    ZK::Test::TempDir dir;
    const std::string path = dir.write("file.bin", "file");
    ServerFixture fixture;
    fixture.listener().setHandler([&](const RefPtr<ServerRequest>& request) {
        RefPtr<MessageWriter> writer = request->getWriter();
        auto* files = dynamic_cast<ZK::FileSendingWriter*>(writer.get());
        EXPECT_FALSE(files->sendFile(dir.file("missing")));
        EXPECT_FALSE(files->sendFile(dir.path()));
        writer->write("text");
        EXPECT_FALSE(files->sendFile(path));
        writer->end();
    });
    EXPECT_EQ(httpResponse("HTTP/1.0 200 OK",
                           {"Content-Length: 4", "Content-Type: text/html", "Cache-Control: no-store"},
                           "text"),
              fixture.get("/x"));
}

// A client that leaves in the middle of a streamed file must cost the
// server nothing but the connection: the kernel's transfer to a closed
// socket raises SIGPIPE unless the transport keeps it from doing so.
TEST(HttpResponseWriter, AClientLeavingDuringAFileRaisesNoSigpipe) {
    ZK::Test::TempDir dir;
    const std::string path = dir.write("big.bin", "");
    boost::filesystem::resize_file(path, 64 << 20); // sparse
    ServerFixture fixture;
    fixture.listener().setHandler(sendingFile(path));
    for (int i = 0; i < 5; ++i) {
        asio::io_service service;
        auto client = ZK::Test::connectTo(service, fixture);
        asio::write(*client, asio::buffer(std::string("GET /big HTTP/1.0\r\n\r\n")));
        char some[1024];
        asio::read(*client, asio::buffer(some));
        client->set_option(asio::socket_base::linger(true, 0)); // leaves with a reset
        client.reset();
        EXPECT_TRUE(ZK::Test::waitUntil([&] { return fixture.server().openConnectionCount() == 0; }));
    }
}

std::string patterned(std::size_t size) {
    std::string content(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>('a' + i % 23);
    return content;
}

// A job ends the reply on a thread of its own: a small file leaves with the
// head in one send, a larger one streams from disk, from that thread as far
// as the socket takes it and from the I/O thread after that.
TEST(HttpResponseWriter, FilesOfEverySizeArriveWholeWhenAnotherThreadEndsTheReply) {
    ZK::Test::TempDir dir;
    const std::size_t sizes[] = {1, 1000, 16 * 1024, 16 * 1024 + 1, 5 << 20};
    for (std::size_t size : sizes)
        dir.write(std::to_string(size), patterned(size));
    std::mutex sendersLock;
    std::vector<std::thread> senders;
    ServerFixture fixture;
    fixture.listener().setHandler([&](const RefPtr<ServerRequest>& request) {
        std::string target;
        request->getUrl().getPath(target);
        const RefPtr<MessageWriter> writer = request->getWriter();
        std::lock_guard<std::mutex> lock(sendersLock);
        senders.emplace_back([writer, path = dir.path() + target] {
            EXPECT_TRUE(dynamic_cast<ZK::FileSendingWriter*>(writer.get())->sendFile(path));
            writer->end();
        });
    });
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string answer = fixture.get("/" + std::to_string(size));
        EXPECT_TRUE(answer == httpResponse("HTTP/1.0 200 OK",
                                           {"Content-Length: " + std::to_string(size),
                                            "Content-Type: text/html", "Cache-Control: no-store"},
                                           patterned(size)))
            << "an answer of " << answer.size() << " bytes";
    }
    std::lock_guard<std::mutex> lock(sendersLock);
    for (std::thread& sender : senders)
        sender.join();
}

// A file that shrinks between its opening and its sending never goes out
// shorter than announced as if complete: a small one, not yet sent at all,
// is answered 500; a streamed one, whose head is out, ends the connection
// early.
TEST(HttpResponseWriter, AFileThatShrinksBeforeItIsSentIsNotPassedOffAsWhole) {
    ZK::Test::TempDir dir;
    const std::size_t sizes[] = {1000, 1 << 20};
    for (std::size_t size : sizes)
        dir.write(std::to_string(size), patterned(size));
    ServerFixture fixture;
    fixture.listener().setHandler([&](const RefPtr<ServerRequest>& request) {
        std::string target;
        request->getUrl().getPath(target);
        RefPtr<MessageWriter> writer = request->getWriter();
        EXPECT_TRUE(dynamic_cast<ZK::FileSendingWriter*>(writer.get())->sendFile(dir.path() + target));
        boost::filesystem::resize_file(dir.path() + target, 10);
        writer->end();
    });
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string answer = fixture.get("/" + std::to_string(size));
        if (size <= 16 * 1024) {
            EXPECT_EQ(stockAnswer(500, "HTTP/1.0 500 Internal Server Error"), answer);
        } else {
            const std::string head = httpResponse("HTTP/1.0 200 OK",
                                                  {"Content-Length: " + std::to_string(size),
                                                   "Content-Type: text/html", "Cache-Control: no-store"},
                                                  "");
            EXPECT_EQ(head + patterned(10), answer);
        }
    }
}

} // namespace
