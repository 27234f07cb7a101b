#pragma once

#include <ZKFramework/Core/ServerListener.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/HttpServer/HttpServer.h>

#include <boost/asio/ip/tcp.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZK::Test {

// A listener that records the requests that reach it (without their
// writers) and answers with a given handler (none: the writer ends when
// released).
class RecordingListener : public ServerListener {
public:
    using Handler = std::function<void(const RefPtr<ServerRequest>&)>;

    void setHandler(Handler handler) { _handler = std::move(handler); }
    std::uint16_t onRequest(RefPtr<ServerRequest> request) override;
    std::vector<RefPtr<ServerRequest>> requests();
    // Waits until count requests have arrived; false when 10 s pass first.
    bool waitForRequests(std::size_t count);

private:
    std::mutex _lock;
    std::condition_variable _arrived;
    std::vector<RefPtr<ServerRequest>> _requests;
    Handler _handler;
};

// Whether "::1" can be bound here.
bool hasIpv6Loopback();
// The address the server listens on: "::1", else "127.0.0.1".
std::string serverAddress();

// An HTTP server on a system-chosen loopback port with a recording listener.
class ServerFixture {
public:
    explicit ServerFixture(const HttpLimits& limits = HttpLimits());
    ~ServerFixture();

    HttpServer& server() { return _server; }
    RecordingListener& listener() { return _listener; }
    // Sends the pieces (pausing between them so that each arrives in a read
    // of its own) to the server's address, then reads until the server
    // closes; empty when connecting fails.
    std::string exchange(const std::vector<std::string>& pieces,
                         const std::string& address = serverAddress());
    std::string get(const std::string& target, const std::string& extraHeaders = "");

private:
    RecordingListener _listener;
    HttpServer _server;
};

// The bytes of an answer: status line, headers in order, the two headers
// every answer carries ("X-Content-Type-Options: nosniff", "Referrer-Policy:
// no-referrer"), blank line, body.
std::string httpResponse(const std::string& statusLine, const std::vector<std::string>& headers,
                         const std::string& body);

// Waits until condition holds, looking every few milliseconds; false when
// 10 s pass first. For states that no notification reports.
bool waitUntil(const std::function<bool()>& condition);

// A socket connected to the fixture's server, which waits for answers at
// most 30 s.
std::unique_ptr<boost::asio::ip::tcp::socket> connectTo(boost::asio::io_service& service,
                                                        ServerFixture& fixture);
// Reads until the server closes (or 30 s pass without a byte).
std::string readAll(boost::asio::ip::tcp::socket& socket);

// Sends the pieces to address:port as ServerFixture::exchange does.
std::string exchangeWith(const std::string& address, int port, const std::vector<std::string>& pieces);

} // namespace ZK::Test
