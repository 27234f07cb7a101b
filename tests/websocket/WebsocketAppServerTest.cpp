// The WebSocket transport inside the application server: the shared I/O
// thread, the start line and client URL, requests through the handler tree
// and events to real clients.
#include "WsTestClient.h"
#include "appserver/TestServer.h"
#include <ZKFramework/Core/BasicServerHandlerPart.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/WebsocketServer/WebsocketWriter.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using ZK::Test::TestServer;
using ZK::Test::WsTestClient;
using Message = WsTestClient::Message;

// The exact text WebsocketWriter gives a successful reply or event, so payloads are compared
// whole.
std::string envelope(const std::string& method, const std::string& tag, const std::string& params) {
    return ZK::WebsocketWriter::successEnvelope(method, tag, params);
}

// A GET over HTTP/1.0 to the server's loopback port; the whole answer.
std::string httpGet(int port, const std::string& target) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    // The HTTP server listens on ::1, else on 127.0.0.1.
    const unsigned short portNumber = static_cast<unsigned short>(port);
    const std::vector<boost::asio::ip::tcp::endpoint> addresses = {
        {boost::asio::ip::make_address("::1"), portNumber},
        {boost::asio::ip::make_address("127.0.0.1"), portNumber}};
    // connect tries the endpoints in order and keeps the first that accepts, so either listening
    // address works.
    boost::asio::connect(socket, addresses);
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(request));
    std::string answer;
    boost::system::error_code end;
    // An HTTP/1.0 answer ends when the server closes the connection, so reading to the end of the
    // stream collects the status line, headers and body; the error code takes that end instead of
    // an exception.
    boost::asio::read(socket, boost::asio::dynamic_buffer(answer), end);
    return answer;
}

// Records the thread each request was handled on.
class ThreadRecorder {
public:
    // This part, named "where", answers every GET with an empty JSON object and notes the handling
    // thread. It holds this, so the recorder must outlive the server that owns the part.
    RefPtr<ZK::BasicServerHandlerPart> handler() {
        RefPtr<ZK::BasicServerHandlerPart> where(new ZK::BasicServerHandlerPart("where"));
        where->_onGet = [this](const RefPtr<ZK::ServerRequest>& request) {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _threads.push_back(std::this_thread::get_id());
            }
            request->getWriter()->write("{}");
            request->getWriter()->end();
            return std::uint16_t(0);
        };
        return where;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _threads;
    }

private:
    std::mutex _mutex;
    std::vector<std::thread::id> _threads;
};

TEST(WebsocketAppServer, HttpAndWebsocketShareOneIoThreadAndTheStartLineNamesBothPorts) {
    // Declared before the server so that it is destroyed after the server, while the handler still
    // points at it.
    ThreadRecorder recorder;
    TestServer server;
    server.setHttpEnabled(true);
    server.setWebsocketEnabled(true);
    // Stdout is captured across init and start to check the start line.
    testing::internal::CaptureStdout();
    server.init();
    server.addHandler(recorder.handler());
    server.start();
    const std::string log = testing::internal::GetCapturedStdout();
    const int wsPort = server.getWebsocketPort();
    ASSERT_NE(0, wsPort);
    EXPECT_NE(std::string::npos,
              log.find("AppSvr: Application server started on ports http: " +
                       std::to_string(server.getHttpPort()) + ", ws: " + std::to_string(wsPort) + "\n"))
        << log;
    std::string url;
    server.getClientUrl(url);
    server.appendClientParameters(url);
    // The ampersands on both sides require ws_port to sit between other parameters, neither first
    // nor last.
    EXPECT_NE(std::string::npos, url.find("&ws_port=" + std::to_string(wsPort) + "&")) << url;

    EXPECT_NE(std::string::npos, httpGet(server.getHttpPort(), "/where").find("200 OK"));
    WsTestClient client;
    ASSERT_TRUE(client.connect(wsPort, "http://localhost:" + std::to_string(server.getHttpPort())));
    client.send(R"({"path": "/where", "tag": "w"})");
    Message reply;
    ASSERT_TRUE(client.receive(reply));
    EXPECT_EQ(envelope("zkf.ws.reply", "w", "{}"), reply.payload);
    // One request came over HTTP and one over WebSocket, so there are two entries. Equal ids mean
    // both transports ran on one thread, and that thread is not the test's own.
    const std::vector<std::thread::id> threads = recorder.threads();
    ASSERT_EQ(2u, threads.size());
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_NE(std::this_thread::get_id(), threads[0]);

    // The WebSocket side stops first, while HTTP still runs the thread.
    server.stop();
    EXPECT_TRUE(client.waitClosed());
}

TEST(WebsocketAppServer, ATakenWebsocketPortIsAStartFailure) {
    boost::asio::io_context io;
    // Port 0 makes the system pick a free port; the acceptor keeps it bound so the server's listen
    // there fails.
    boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const int taken = holder.local_endpoint().port();
    testing::internal::CaptureStdout();
    {
        // The server lives in its own scope so everything it logs, including at destruction, lands
        // before the capture ends.
        TestServer server("/nonexistent", 0, static_cast<std::uint16_t>(taken));
        server.setWebsocketEnabled(true);
        server.init();
        EXPECT_EQ(ZK::WebAppServer::StartFailed, server.start());
        // A failed start leaves the reported port at 0.
        EXPECT_EQ(0, server.getWebsocketPort());
    }
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string port = std::to_string(taken);
    EXPECT_NE(std::string::npos, log.find("[ERR] WSSVR: WebSocket server could not listen on port " + port +
                                          " (127.0.0.1:" + port + ": Address already in use)\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("[CRT] AppSvr: Application server not started")) << log;
    // Guards against a success line printed alongside the failure.
    EXPECT_EQ(std::string::npos, log.find("Application server started")) << log;
}

class WebsocketEvents : public ::testing::Test {
protected:
    void SetUp() override {
        _server.setWebsocketEnabled(true);
        _server.init();
        _server.start();
        _port = _server.getWebsocketPort();
        ASSERT_TRUE(_attached.connect(_port));
        ASSERT_TRUE(_other.connect(_port));
        // The id comes from the server's own "websocket" resource.
        _attached.send(R"({"path": "/websocket", "mthd": 3, "tag": "id"})");
        Message reply;
        ASSERT_TRUE(_attached.receive(reply));
        // The first connection of a fresh server is expected to get id 1000; the reply goes on
        // past the run field, so only its start is matched.
        ASSERT_NE(std::string::npos,
                  reply.payload.find(R"({ "zkf_rpc" : "1.0", "method" : "zkf.ws.reply", "status" : 0, )"
                                     R"("tag" : "id", "params" : [{)"
                                     "\n\t\"websocketId\" : 1000,\n\t\"run\" : \""))
            << reply.payload;
        // Attaching with that id makes this connection the target of events sent to 1000.
        _attached.send(R"({"attach": {"websocketId": 1000, "client": "test"}})");
        ASSERT_TRUE(_attached.receive(reply));
        ASSERT_EQ(envelope("zkf.ws.attached", "", R"({"websocketId": 1000})"), reply.payload);
        // A request on the other connection: once it is answered, both
        // connections are open.
        _other.send(R"({"path": "/nothing", "tag": "sync"})");
        ASSERT_TRUE(_other.receive(reply));
    }

    static std::string next(WsTestClient& client) {
        Message message;
        // A failed receive yields a marker text, so the comparison fails with a readable value.
        return client.receive(message) ? message.payload : "(nothing)";
    }

    TestServer _server;
    int _port = 0;
    WsTestClient _attached;
    WsTestClient _other;
};

TEST_F(WebsocketEvents, ATargetedEventReachesOnlyTheAttachedClientAndABroadcastReachesAll) {
    _JSON_BUILDER only;
    only("n", 1);
    _server.sendEventTo("only", &only, 1000);
    // No client holds id 4242, so this event must reach nobody; if it were sent, it would show up
    // as the next message in the expectations below.
    _server.sendEventTo("nobody", &only, 4242);
    _JSON_BUILDER all;
    all("n", 2);
    _server.sendEvent("all", &all);
    const std::string allText = envelope("all", "", "{\n\t\"n\" : 2\n}");
    EXPECT_EQ(envelope("only", "", "{\n\t\"n\" : 1\n}"), next(_attached));
    EXPECT_EQ(allText, next(_attached));
    EXPECT_EQ(allText, next(_other));
}

TEST_F(WebsocketEvents, HeldEventsReachClientsAtOnceAndAgainAtRelease) {
    // While events are held, each one is still delivered at once, and at release the held ones go
    // again to every client. The attached client therefore sees a, b, a, b. The other client sees
    // a at once, then a and b at release, b included though it targeted 1000.
    _server.holdEvents();
    _JSON_BUILDER a;
    a("n", 1);
    _server.sendEvent("a", &a);
    _server.sendEventTo("b", &a, 1000);
    _server.releaseEvents();
    const std::string payload = "{\n\t\"n\" : 1\n}";
    for (const std::string& expected : {envelope("a", "", payload), envelope("b", "", payload),
                                        envelope("a", "", payload), envelope("b", "", payload)})
        EXPECT_EQ(expected, next(_attached));
    for (const std::string& expected :
         {envelope("a", "", payload), envelope("a", "", payload), envelope("b", "", payload)})
        EXPECT_EQ(expected, next(_other));
}

} // namespace
