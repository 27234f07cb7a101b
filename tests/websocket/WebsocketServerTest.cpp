// The WebSocket server with real clients on loopback: the library's own
// client for messages, a plain socket for handshakes with chosen headers.
#include "WsTestClient.h"
#include <ZKFramework/Core/PacedWriter.h>
#include <ZKFramework/Core/ServerListener.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/WebsocketServer/WebsocketAdmission.h>
#include <ZKFramework/WebsocketServer/WebsocketServer.h>
#include <ZKFramework/WebsocketServer/WebsocketServerRequest.h>
#include <ZKFramework/WebsocketServer/WebsocketWriterEx.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using ZK::Test::WsTestClient;
using Message = WsTestClient::Message;

// One request as the listener saw it, kept for later inspection. `tag` holds "?" when the request
// did not come through the WebSocket request type.
struct Seen {
    int method;
    std::string url;
    std::string body;
    std::string tag;
};

// Answers by the first path segment: "echo" writes the body, "error" sends
// 404, "bare" and "bare-error" do the same with no method set, "twice"
// writes the body two times, "throw" throws a standard exception,
// "throw-int" an int, "stop" runs the test's stop, "file" sends the body as
// a file and "no-file" refuses one ("bare-file" and "bare-no-file" with no
// method set), anything else is left unanswered.
class AnsweringListener : public ZK::ServerListener {
public:
    // Records the request first, so even throwing or unanswered paths show up in `seen()`. It then
    // answers according to the first path segment, and every path that does not throw ends the
    // writer.
    std::uint16_t onRequest(RefPtr<ZK::ServerRequest> request) override {
        // The cast yields null for any other request type, which is why the tag falls back to "?".
        auto* message = dynamic_cast<ZK::WebsocketServerRequest*>(request.operator->());
        {
            // The lock is held only while recording. `seen()` is read from the test thread while
            // this runs on the server's I/O thread.
            std::lock_guard<std::mutex> lock(_mutex);
            _seen.push_back({request->getMethodCode(), request->getUrl().toString(), request->getBody(),
                             message ? message->getTag() : "?"});
        }
        // A path of "/" gives no segments, so an empty string is used and matches no branch.
        const std::string what = request->getSegments().empty() ? "" : request->getSegments()[0];
        if (what == "throw")
            throw std::runtime_error("handler failed");
        if (what == "throw-int")
            throw 42;
        // `_onStop` may stop the very server whose thread is running this handler. The writer is
        // still used and ended afterwards.
        if (what == "stop" && _onStop)
            _onStop();
        RefPtr<ZK::MessageWriter> writer = request->getWriter();
        // Clearing the method makes the writer send raw payloads instead of the reply envelope.
        // The file and error tests depend on this for the bare cases.
        if (what == "bare" || what == "bare-error" || what == "bare-file" || what == "bare-no-file")
            writer->setMethod("");
        // Only the file branches dereference `paced`. For them, the writer the server hands out
        // has to be a `PacedWriter`.
        auto* paced = dynamic_cast<ZK::PacedWriter*>(writer.get());
        if (what == "file" || what == "bare-file") {
            paced->beginFile(request->getBody().size(), "text/plain");
            paced->writeBytes(request->getBody().data(), request->getBody().size());
        }
        if (what == "no-file" || what == "bare-no-file")
            paced->refuseFile(404, "No \"such\" file");
        if (what == "echo" || what == "bare" || what == "twice")
            writer->write(request->getBody());
        if (what == "twice")
            writer->write(request->getBody());
        if (what == "error" || what == "bare-error")
            writer->sendError(404);
        // Called on every path that reaches here, including "echo", "error" and unanswered paths.
        // For unanswered paths it is the only call, and it sends nothing (checked in the tests).
        writer->end();
        return 0;
    }
    // Returns a copy taken under the lock, so the caller can inspect it while the server keeps
    // appending.
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _seen;
    }
    // What a request for "stop" does (on the I/O thread); set before use.
    void setOnStop(std::function<void()> onStop) { _onStop = std::move(onStop); }

private:
    std::function<void()> _onStop;
    std::mutex _mutex;
    std::vector<Seen> _seen;
};

// Each test gets a fresh server on a system-chosen port, with this listener. `_httpPort` is the
// port that origins must name to pass the origin check.
class WebsocketServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The listener is set before `start()` so that no accepted message can arrive without one.
        _server.setListener(&_listener);
        _server.setPort(0);
        _server.setOriginPort(_httpPort);
        _server.start();
        ASSERT_TRUE(_server.isListening());
        // Read after `start()` because port 0 was requested and only the bound port is usable by
        // clients.
        _port = _server.getPort();
    }

    // Attaches client under websocketId and expects the server's answer.
    static void expectAttach(WsTestClient& client, int websocketId, bool taken) {
        // Sends an attach message, then compares the answer byte for byte. On success it is
        // "zkf.ws.attached" carrying the id; on refusal it is "zkf.ws.attach.refused" with the id
        // and the fixed error text.
        client.send(R"({"attach": {"websocketId": )" + std::to_string(websocketId) +
                    R"(, "client": "app"}})");
        Message answer;
        ASSERT_TRUE(client.receive(answer));
        const std::string id = "{\"websocketId\": " + std::to_string(websocketId);
        EXPECT_EQ(taken ? ZK::WebsocketWriter::successEnvelope("zkf.ws.attached", "", id + "}")
                        : ZK::WebsocketWriter::successEnvelope(
                              "zkf.ws.attach.refused", "",
                              id + ", \"error\": \"That client id is not free on this server\"}"),
                  answer.payload);
    }

    // The reply to a request echoing text: every message the client sent
    // before it has been handled when it arrives.
    static void expectEcho(WsTestClient& client, const std::string& text) {
        // Messages on one connection are handled in order, so this reply arriving proves that
        // everything sent before it was processed. Tests use it as a barrier before checking the
        // listener.
        client.send(R"({"path": "/echo", "body": ")" + text + R"(", "tag": "sync"})");
        Message reply;
        ASSERT_TRUE(client.receive(reply));
        EXPECT_EQ(ZK::WebsocketWriter::successEnvelope("zkf.ws.reply", "sync", text), reply.payload);
    }

    // Waits (bounded) until the server holds count open connections.
    bool waitForConnections(std::size_t count) {
        // Polls 500 times at 10 ms, giving up after about 5 seconds. The connection count drops
        // only after the server has handled a close, which is asynchronous.
        for (int i = 0; i < 500; ++i) {
            if (_server.connections()->size() == count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    AnsweringListener _listener;
    ZK::WebsocketServer _server;
    int _port = 0;
    // No server listens on this port. It only has to match the port named in handshake origins.
    const int _httpPort = 40999;
};

TEST_F(WebsocketServerTest, PortZeroBindsASystemPortBeforeStartReturns) {
    EXPECT_NE(0, _port);
    EXPECT_EQ("ws://localhost:" + std::to_string(_port), _server.getBaseUrl());
    WsTestClient client;
    EXPECT_TRUE(client.connect(_port));
}

TEST_F(WebsocketServerTest, RepliesInTheEnvelopeByteForByte) {
    // Each case pairs the message sent, the exact expected payload and whether it arrives as a
    // binary frame. Enveloped replies are text; bare replies (no method) are binary.
    const struct {
        std::string message;
        std::string expected;
        bool binary;
    } cases[] = {
        {R"({"path": "/echo", "body": "{\"ok\":true}", "tag": "t1"})",
         R"( { "zkf_rpc" : "1.0", "method" : "zkf.ws.reply", "status" : 0, "tag" : "t1", "params" : [{"ok":true} ] } )",
         false},
        {R"({"path": "/error", "tag": "t1"})",
         R"( { "zkf_rpc" : "1.0", "method" : "zkf.ws.reply", "status": 1, "tag" : "t1", "params" : [null ] } )",
         false},
        {R"({"path": "/echo", "body": "1", "tag": "say \"hi\"\\\n"})",
         R"( { "zkf_rpc" : "1.0", "method" : "zkf.ws.reply", "status" : 0, "tag" : "say \"hi\"\\\n", "params" : [1 ] } )",
         false},
        {R"({"path": "/echo", "body": "2"})",
         R"( { "zkf_rpc" : "1.0", "method" : "zkf.ws.reply", "status" : 0, "tag" : "", "params" : [2 ] } )",
         false},
        {R"({"path": "/bare", "body": "plain text"})", "plain text", true},
        {R"({"path": "/bare-error"})", "null", true},
    };
    WsTestClient client;
    ASSERT_TRUE(client.connect(_port));
    // One connection for all cases: since replies come in order, each receive belongs to the case
    // just sent.
    for (const auto& testCase : cases) {
        client.send(testCase.message);
        Message reply;
        ASSERT_TRUE(client.receive(reply)) << testCase.message;
        EXPECT_EQ(testCase.expected, reply.payload) << testCase.message;
        EXPECT_EQ(testCase.binary, reply.binary) << testCase.message;
    }
    // The escaped tag still makes a JSON object.
    json::Object parsed;
    // Builds an envelope directly from `successEnvelope` with a tag holding a quote and a
    // backslash, to show that the tag is escaped into valid JSON.
    EXPECT_NO_THROW(json::Reader::Read(parsed, ZK::WebsocketWriter::successEnvelope("m", "a\"b\\", "{}")));
    EXPECT_EQ("a\"b\\", parsed["tag"].as<json::String>().value());
}

TEST_F(WebsocketServerTest, EveryWriteIsOneMessageAndUnansweredRequestsSendNothing) {
    WsTestClient client;
    ASSERT_TRUE(client.connect(_port));
    // "/twice" writes twice and so yields two messages. "/unanswered" writes none, so the two
    // receives below must both be "7", and the echo afterwards must be the next message.
    client.send(R"({"path": "/twice", "body": "7"})");
    client.send(R"({"path": "/unanswered", "tag": "none"})");
    for (int i = 0; i < 2; ++i) {
        Message reply;
        ASSERT_TRUE(client.receive(reply));
        EXPECT_EQ(ZK::WebsocketWriter::successEnvelope("zkf.ws.reply", "", "7"), reply.payload);
    }
    expectEcho(client, "after");
}

TEST_F(WebsocketServerTest, AFileIsItsReplyThenItsBytesUnderItsNumberARefusalIsTheErrorAlone) {
    WsTestClient client;
    ASSERT_TRUE(client.connect(_port));
    client.send(R"({"path": "/file", "body": "abc", "tag": "f1"})");
    client.send(R"({"path": "/file", "body": "", "tag": "f2"})");
    client.send(R"({"path": "/file", "body": "de", "tag": "f3"})");
    client.send(R"({"path": "/no-file", "tag": "f4"})");
    client.send(R"({"path": "/bare-file", "body": "gh"})");
    client.send(R"({"path": "/bare-no-file"})");
    // Six requests produce eight messages. f1 and f3 send a reply plus bytes, f2 (empty) sends its
    // reply only, f4 sends a refusal, and the two bare requests send one message each.
    std::vector<Message> got(8);
    for (Message& message : got)
        ASSERT_TRUE(client.receive(message));
    // Frames file bytes behind the file number as 4 bytes, least significant first. For example,
    // number 258 becomes the bytes 02 01 00 00 followed by the data.
    const auto numbered = [](std::uint32_t number, const std::string& bytes) {
        std::string message(4, '\0');
        for (int i = 0; i < 4; ++i)
            message[i] = static_cast<char>(number >> (8 * i));
        return message + bytes;
    };
    // Answered one after another here: the numbers follow each other.
    const std::string& announced = got[0].payload;
    const std::string prefix =
        " { \"zkf_rpc\" : \"1.0\", \"method\" : \"zkf.ws.reply\", \"status\" : 0, "
        "\"tag\" : \"f1\", \"params\" : [{\"size\" : 3, \"contentType\" : \"text/plain\", "
        "\"file\" : ";
    ASSERT_EQ(0u, announced.find(prefix)) << announced;
    // The file number is read from the digits right after the known prefix; `stoul` stops at the
    // first non-digit. The next two files are expected to use `first + 1` and `first + 2`.
    const auto first = static_cast<std::uint32_t>(std::stoul(announced.substr(prefix.size())));
    const std::vector<std::pair<std::string, bool>> expected = {
        {ZK::WebsocketWriter::successEnvelope("zkf.ws.reply", "f1",
                                              ZK::WebsocketWriter::fileParams(3, "text/plain", first)),
         false},
        {numbered(first, "abc"), true},
        // An empty file is its reply alone.
        {ZK::WebsocketWriter::successEnvelope("zkf.ws.reply", "f2",
                                              ZK::WebsocketWriter::fileParams(0, "text/plain", first + 1)),
         false},
        {ZK::WebsocketWriter::successEnvelope("zkf.ws.reply", "f3",
                                              ZK::WebsocketWriter::fileParams(2, "text/plain", first + 2)),
         false},
        {numbered(first + 2, "de"), true},
        {R"( { "zkf_rpc" : "1.0", "method" : "zkf.ws.reply", "status": 1, "tag" : "f4", "params" : [{"status" : 404, "error" : "No \"such\" file"} ] } )",
         false},
        // Without a method there is no reply to announce with: the bytes
        // go bare, a refusal is the bare null.
        {"gh", true},
        {"null", true},
    };
    // Checks both payload and frame type per position, so a reordering or a wrong text/binary
    // choice fails at its index.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, got[i].payload) << i;
        EXPECT_EQ(expected[i].second, got[i].binary) << i;
    }
    // The reason is escaped: the refusal is JSON.
    json::Object parsed;
    // `got[5]` is the f4 refusal, whose reason contains quotes.
    EXPECT_NO_THROW(json::Reader::Read(parsed, got[5].payload));
}

// A request without "mthd" reaches the listener with method code 1. Explicit codes 3 and 2 pass
// through unchanged.
TEST_F(WebsocketServerTest, RequestsReachTheListenerWithUrlBodyTagAndMethod) {
    WsTestClient client;
    ASSERT_TRUE(client.connect(_port));
    client.send(R"({"path": "/files?x=1", "body": "x", "tag": "t1"})");
    client.send(R"({"path": "/files", "mthd": 3})");
    client.send(R"({"path": "/files", "mthd": 2})");
    // A method code that is no whole number names no method: dropped.
    client.send(R"({"path": "/files", "mthd": 2.9})");
    expectEcho(client, "done");
    const std::vector<Seen> seen = _listener.seen();
    // Three requests plus the echo barrier: the 2.9 message never reached the listener.
    ASSERT_EQ(4u, seen.size());
    const std::string base = "ws://localhost:" + std::to_string(_port);
    EXPECT_EQ(1, seen[0].method);
    EXPECT_EQ(base + "/files?x=1", seen[0].url);
    EXPECT_EQ("x", seen[0].body);
    EXPECT_EQ("t1", seen[0].tag);
    EXPECT_EQ(3, seen[1].method);
    EXPECT_EQ(2, seen[2].method);
}

TEST_F(WebsocketServerTest, MalformedMessagesAreDroppedWithoutAnAnswer) {
    WsTestClient client;
    ASSERT_TRUE(client.connect(_port));
    // Covers input that is not JSON, a non-object, a string method, a method too large to be a
    // code, a missing path, a non-string path, and two malformed attach forms. None of them
    // reaches the listener or produces a reply.
    for (const char* message : {
             "not json",
             R"(["path", "/echo"])",
             R"({"path": "/echo", "mthd": "POST"})",
             R"({"path": "/echo", "mthd": 1e300})",
             R"({"body": "no path"})",
             R"({"path": 5})",
             R"({"attach": 1000})",
             R"({"attach": {"websocketId": "1000"}})",
         })
        client.send(message);
    expectEcho(client, "only this");
    // Only the echo barrier was seen.
    EXPECT_EQ(1u, _listener.seen().size());
}

TEST_F(WebsocketServerTest, AListenerThatThrowsIsLoggedAndTheConnectionServesOn) {
    WsTestClient client;
    ASSERT_TRUE(client.connect(_port));
    // Stdout is captured across the barrier, since the error is logged while the failing request
    // is handled before the echo reply is sent.
    testing::internal::CaptureStdout();
    client.send(R"({"path": "/throw"})");
    expectEcho(client, "still serving");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("[ERR] WSSVR: Request ws://localhost:" + std::to_string(_port) +
                                          "/throw failed: handler failed"))
        << log;
}

TEST_F(WebsocketServerTest, AttachedClientGetsItsOwnWriterUntilItCloses) {
    WsTestClient attached, other;
    ASSERT_TRUE(attached.connect(_port));
    ASSERT_TRUE(other.connect(_port));
    // Before any attach, no writer exists for the id.
    EXPECT_FALSE(_server.writerForWebsocketId(7).isValid());
    expectAttach(attached, 7, true);

    // The writer targets only the connection attached under 7. `setMethod` here gives its writes
    // the "only.you" envelope.
    RefPtr<ZK::MessageWriter> writer = _server.writerForWebsocketId(7);
    ASSERT_TRUE(writer.isValid());
    EXPECT_TRUE(writer->isOpen());
    writer->setMethod("only.you");
    writer->write("{}");
    Message event;
    ASSERT_TRUE(attached.receive(event));
    EXPECT_EQ(ZK::WebsocketWriter::successEnvelope("only.you", "", "{}"), event.payload);
    // The other client's next message is its own reply, not the event.
    expectEcho(other, "mine");

    // After the client closes, the server's connection count falling to 1 shows the close was
    // handled. From then on, both the lookup and the held writer report the connection as gone.
    attached.close();
    ASSERT_TRUE(waitForConnections(1));
    EXPECT_FALSE(_server.writerForWebsocketId(7).isValid());
    EXPECT_FALSE(writer->isOpen());
    // A writer kept past the close sends nothing and raises nothing.
    writer->write("{}");
}

TEST_F(WebsocketServerTest, AnIdAnotherConnectionHoldsIsRefusedUntilItCloses) {
    WsTestClient first, second;
    ASSERT_TRUE(first.connect(_port));
    ASSERT_TRUE(second.connect(_port));
    // An id is held by the first connection to attach it. A second connection asking for the same
    // id is refused while the first is open.
    expectAttach(first, 5, true);
    // Its events are the first connection's own.
    expectAttach(second, 5, false);
    RefPtr<ZK::MessageWriter> writer = _server.writerForWebsocketId(5);
    writer->write("\"for the first\"");
    Message event;
    ASSERT_TRUE(first.receive(event));
    EXPECT_EQ("\"for the first\"", event.payload);

    // Once it is gone, the id is free again (a client that reconnects
    // takes its id back so).
    first.close();
    ASSERT_TRUE(waitForConnections(1));
    expectAttach(second, 5, true);
    _server.writerForWebsocketId(5)->write("\"still here\"");
    ASSERT_TRUE(second.receive(event));
    EXPECT_EQ("\"still here\"", event.payload);

    // Attaching again under a new id moves the connection there.
    expectAttach(second, 6, true);
    EXPECT_FALSE(_server.writerForWebsocketId(5).isValid());
    EXPECT_TRUE(_server.writerForWebsocketId(6).isValid());
}

TEST_F(WebsocketServerTest, AnIdTheAttachCheckRefusesIsNotTaken) {
    // The attach check is installed between `stop()` and `start()`; the port is re-read because
    // the restart binds a new system port.
    _server.stop();
    _server.setAttachCheck([](std::int64_t websocketId) { return websocketId != 9; });
    _server.start();
    _port = _server.getPort();
    WsTestClient client;
    ASSERT_TRUE(client.connect(_port));
    expectAttach(client, 9, false);
    EXPECT_FALSE(_server.writerForWebsocketId(9).isValid());
    expectAttach(client, 10, true);
}

TEST_F(WebsocketServerTest, BroadcastReachesEveryOpenConnectionPastOneThatIsGone) {
    // The broadcaster writes to every connection in the server's set at the time of each write.
    // With no connections, the write has no effect and throws nothing.
    RefPtr<ZK::MessageWriter> broadcaster = _server.newBroadcaster();
    broadcaster->setMethod("news");
    broadcaster->write("{}"); // nobody connected: nothing to do, nothing raised

    WsTestClient a, b;
    ASSERT_TRUE(a.connect(_port));
    ASSERT_TRUE(b.connect(_port));
    ASSERT_TRUE(waitForConnections(2));
    // A connection that went away before its close was handled.
    auto gone = std::make_shared<int>(0);
    _server.connections()->add(gone);
    gone.reset();

    // Capture ends before any client reads, so the "gone" warning must be logged during the
    // `write` call itself. Both live clients must still receive the event.
    testing::internal::CaptureStdout();
    broadcaster->write("{\"n\":1}");
    const std::string expected = ZK::WebsocketWriter::successEnvelope("news", "", "{\"n\":1}");
    const std::string log = testing::internal::GetCapturedStdout();
    for (WsTestClient* client : {&a, &b}) {
        Message event;
        ASSERT_TRUE(client->receive(event));
        EXPECT_EQ(expected, event.payload);
    }
    EXPECT_NE(std::string::npos, log.find("[WRN] WSSVR: Message not sent: the connection is gone")) << log;
}

TEST_F(WebsocketServerTest, AListenerThatThrowsAnythingElseIsLoggedToo) {
    WsTestClient client;
    ASSERT_TRUE(client.connect(_port));
    testing::internal::CaptureStdout();
    client.send(R"({"path": "/throw-int"})");
    expectEcho(client, "still serving");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("/throw-int failed: unknown exception")) << log;
}

// Stopping the server closes each open connection with code 1001 (going away), and those close
// frames reach the clients.
TEST_F(WebsocketServerTest, StopOnItsOwnServiceLetsTheGoingAwayFramesOut) {
    std::vector<std::unique_ptr<WsTestClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<WsTestClient>());
        ASSERT_TRUE(clients.back()->connect(_port));
    }
    ASSERT_TRUE(waitForConnections(3));
    _server.stop();
    for (auto& client : clients) {
        ASSERT_TRUE(client->waitClosed());
        EXPECT_EQ(1001, client->closeCode());
    }
}

// `stop()` is called from inside a request handler: first on the server's own I/O service, then on
// an io_context lent by the test.
TEST_F(WebsocketServerTest, AHandlerMayStopItsServerOnItsOwnOrALentService) {
    // Its own service: the thread that runs it goes on until the server is
    // destroyed.
    _listener.setOnStop([this] { _server.stop(); });
    WsTestClient own;
    ASSERT_TRUE(own.connect(_port));
    own.send(R"({"path": "/stop"})");
    ASSERT_TRUE(own.waitClosed());
    EXPECT_EQ(1001, own.closeCode());
    EXPECT_FALSE(_server.isListening());

    // The work guard keeps `run()` from returning while the lent context is idle. The inner server
    // can then be started and stopped on it.
    boost::asio::io_context lent;
    auto work = boost::asio::make_work_guard(lent);
    std::thread ioThread([&lent] { lent.run(); });
    {
        ZK::WebsocketServer server;
        server.setIoService(&lent);
        server.setListener(&_listener);
        server.setPort(0);
        server.start();
        ASSERT_TRUE(server.isListening());
        // The listener is shared, so `onStop` is pointed at the inner server before its "/stop"
        // request.
        _listener.setOnStop([&server] { server.stop(); });
        WsTestClient client;
        ASSERT_TRUE(client.connect(server.getPort()));
        client.send(R"({"path": "/stop"})");
        ASSERT_TRUE(client.waitClosed());
        EXPECT_EQ(1001, client.closeCode());
        EXPECT_FALSE(server.isListening());
    }
    // Releasing the guard and stopping the context lets `run()` return, so the join does not
    // block. This happens after the inner server's scope has ended.
    work.reset();
    lent.stop();
    ioThread.join();
}

// Small limits make each bound easy to reach: 1000-byte messages, 2 open connections, 2 pending
// handshakes and a 300 ms handshake deadline.
TEST(WebsocketServerLimits, MessagesConnectionsAndHandshakesAreBounded) {
    AnsweringListener listener;
    ZK::WebsocketServer server;
    ZK::WebsocketLimits limits;
    limits.maxMessageBytes = 1000;
    limits.maxConnections = 2;
    limits.maxHandshakes = 2;
    limits.handshakeTimeout = std::chrono::milliseconds(300);
    server.setLimits(limits);
    server.setListener(&listener);
    server.setPort(0);
    server.start();
    ASSERT_TRUE(server.isListening());

    // Silent sockets hold no open connection, and end with their deadline.
    boost::asio::io_context io;
    const boost::asio::ip::tcp::endpoint address(boost::asio::ip::make_address("127.0.0.1"),
                                                 static_cast<unsigned short>(server.getPort()));
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> silent;
    for (int i = 0; i < 5; ++i) {
        silent.push_back(std::make_unique<boost::asio::ip::tcp::socket>(io));
        silent.back()->connect(address);
    }
    WsTestClient first, second, third;
    ASSERT_TRUE(first.connect(server.getPort()));
    ASSERT_TRUE(second.connect(server.getPort()));
    // The third completed handshake finds both open slots taken.
    EXPECT_FALSE(third.connect(server.getPort())) << "a third open connection";
    for (auto& socket : silent) {
        char byte;
        boost::system::error_code error;
        // Each silent socket must end in an error (closed by the server), either pushed out by
        // newer handshakes or closed when its 300 ms deadline ran out.
        socket->read_some(boost::asio::buffer(&byte, 1), error);
        EXPECT_TRUE(error) << "a silent socket kept open";
    }

    // A 1000-character body plus the JSON around it exceeds `maxMessageBytes` of 1000. The server
    // closes with 1009 (message too big).
    first.send(R"({"path": "/echo", "body": ")" + std::string(1000, 'x') + R"("})");
    ASSERT_TRUE(first.waitClosed());
    EXPECT_EQ(1009, first.closeCode());
    // Its place is free again once the server has seen the connection end.
    bool reopened = false;
    // Retries up to 50 times at 20 ms, about 1 second, because the slot is freed only once the
    // server has processed the close.
    for (int attempt = 0; attempt < 50 && !reopened; ++attempt) {
        WsTestClient fourth;
        reopened = fourth.connect(server.getPort());
        if (!reopened)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(reopened);
}

TEST(WebsocketAdmission, HandshakesHaveTheirOwnCapAndOnlyOpenConnectionsCountAgainstTheOther) {
    // Judging by the checks below, the first argument caps open connections (2) and the second
    // caps pending handshakes (3).
    ZK::WebsocketAdmission admission(2, 3);
    std::vector<std::shared_ptr<int>> connections;
    std::vector<std::uint64_t> tickets;
    ZK::WebsocketConnectionHandle pushedOut;
    // Three handshakes fit; a fourth pushes the oldest out, and so on.
    for (int i = 0; i < 5; ++i) {
        connections.push_back(std::make_shared<int>(i));
        std::uint64_t ticket = 0;
        ASSERT_TRUE(admission.admit(connections.back(), ticket, pushedOut)) << i;
        tickets.push_back(ticket);
        if (i < 3)
            EXPECT_TRUE(pushedOut.expired()) << i;
        else
            EXPECT_EQ(connections[i - 3], pushedOut.lock()) << i;
    }
    EXPECT_EQ(3u, admission.handshakeCount());
    EXPECT_EQ(0u, admission.openCount());
    // Two complete; a third complete handshake finds the open ones full.
    EXPECT_TRUE(admission.open(tickets[2]));
    EXPECT_TRUE(admission.open(tickets[3]));
    // Refused because both slots are taken. Ticket 4 stays pending, which is why it can open once
    // `end` frees a slot.
    EXPECT_FALSE(admission.open(tickets[4]));
    EXPECT_EQ(2u, admission.openCount());
    std::uint64_t ticket = 0;
    // While every open slot is taken, even a new handshake is refused.
    EXPECT_FALSE(admission.admit(connections[0], ticket, pushedOut)) << "admitted with every open one taken";
    // One ends: room again.
    admission.end(tickets[2]);
    EXPECT_TRUE(admission.open(tickets[4]));
    admission.end(tickets[3]);
    // After tickets 2 and 3 end, only ticket 4 is open, so a new handshake is admitted.
    EXPECT_TRUE(admission.admit(connections[0], ticket, pushedOut));
    // `takeHandshakes` hands over the one pending handshake and leaves none behind.
    EXPECT_EQ(1u, admission.takeHandshakes().size());
    EXPECT_EQ(0u, admission.handshakeCount());
}

// The Host must be a loopback name with the WebSocket port. An Origin, if present, must be http on
// a loopback name with the HTTP port. An absent Origin passes; https, "null", a foreign host and a
// look-alike host do not.
TEST_F(WebsocketServerTest, HandshakesFromOtherSitesAreRefused) {
    const std::string own = std::to_string(_httpPort);
    const std::string ws = std::to_string(_port);
    const struct {
        std::string host;
        std::string origin;
        int status;
    } cases[] = {
        {"127.0.0.1:" + ws, "", 101},
        {"localhost:" + ws, "http://localhost:" + own, 101},
        {"127.0.0.1:" + ws, "http://127.0.0.1:" + own, 101},
        {"[::1]:" + ws, "http://[::1]:" + own, 101},
        {"127.0.0.1:" + ws, "http://evil.example", 403},
        {"127.0.0.1:" + ws, "http://localhost:" + ws, 403},
        {"127.0.0.1:" + ws, "https://localhost:" + own, 403},
        {"127.0.0.1:" + ws, "null", 403},
        {"evil.example:" + ws, "", 403},
        {"localhost.evil.example:" + ws, "", 403},
        {"127.0.0.1:" + own, "", 403},
        {"", "", 400}, // the library's own answer: HTTP/1.1 needs a Host
    };
    for (const auto& testCase : cases) {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(_port)});
        // A raw handshake is written by hand so that Host and Origin can be left out or set
        // freely, which the library client would not allow.
        std::string request = "GET / HTTP/1.1\r\n";
        if (!testCase.host.empty())
            request += "Host: " + testCase.host + "\r\n";
        if (!testCase.origin.empty())
            request += "Origin: " + testCase.origin + "\r\n";
        request +=
            "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n";
        boost::asio::write(socket, boost::asio::buffer(request));
        boost::asio::streambuf answer;
        // Only the status line is read; the code after "HTTP/1.1 " decides each case.
        boost::asio::read_until(socket, answer, "\r\n");
        std::string statusLine;
        std::getline(std::istream(&answer), statusLine);
        EXPECT_EQ(0u, statusLine.find("HTTP/1.1 " + std::to_string(testCase.status) + " "))
            << testCase.host << " / " << testCase.origin << ": " << statusLine;
    }
    WsTestClient client;
    // The library client also fails to connect when it presents a foreign origin.
    EXPECT_FALSE(client.connect(_port, "http://evil.example"));
}

TEST_F(WebsocketServerTest, StopClosesEveryConnectionAndARestartServesAgain) {
    WsTestClient client;
    ASSERT_TRUE(client.connect(_port));
    expectAttach(client, 9, true);
    // The held writer outlives the connection. After `stop()` it reports closed, and a write
    // through it has no effect.
    RefPtr<ZK::MessageWriter> kept = _server.writerForWebsocketId(9);
    _server.stop();
    EXPECT_FALSE(_server.isListening());
    EXPECT_TRUE(client.waitClosed());
    EXPECT_FALSE(kept->isOpen());
    kept->write("{}");

    // Port 0 is set again so the restart binds a fresh system port.
    _server.setPort(0);
    _server.start();
    ASSERT_TRUE(_server.isListening());
    // Attachments do not survive a restart: id 9 has no writer until some connection attaches it
    // again.
    EXPECT_FALSE(_server.writerForWebsocketId(9).isValid());
    WsTestClient again;
    ASSERT_TRUE(again.connect(_server.getPort()));
    expectEcho(again, "after");
}

TEST(WebsocketServerListen, APortTakenMakesStartReturnWithNothingListening) {
    boost::asio::io_context io;
    // Holding this acceptor keeps the port bound, so the server's `start()` cannot listen on it.
    boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const int taken = holder.local_endpoint().port();
    testing::internal::CaptureStdout();
    {
        ZK::WebsocketServer server;
        server.setPort(taken);
        server.start();
        EXPECT_FALSE(server.isListening());
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              log.find("[ERR] WSSVR: WebSocket server could not listen on port " + std::to_string(taken)))
        << log;
}

} // namespace
