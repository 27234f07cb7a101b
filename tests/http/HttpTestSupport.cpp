/*
 * Implements the test helpers. RecordingListener records requests under a mutex and runs the
 * handler outside it. ServerFixture owns a server that its constructor starts on port 0 and its
 * destructor stops, and exchangeWith talks to that server over a plain blocking socket. The
 * expected answers come from httpResponse, which appends the two headers every answer ends with.
 * waitUntil polls for states that nothing notifies.
 */
#include "HttpTestSupport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>

namespace ZK::Test {

using boost::asio::ip::tcp;

// The request is stored and the handler copied under the lock, but the handler runs after the lock
// is released, so a blocking handler leaves requests and waitForRequests usable. notify_all wakes
// every waiter to recheck its count.
std::uint16_t RecordingListener::onRequest(RefPtr<ServerRequest> request) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(_lock);
        _requests.push_back(request);
        handler = _handler;
    }
    _arrived.notify_all();
    // The recorded request must not keep the writer open: the answer goes
    // when the handler (or whoever it handed the writer to) lets go, also
    // when the handler throws.
    struct WriterRelease {
        ServerRequest& request;
        ~WriterRelease() { request.setWriter(RefPtr<MessageWriter>()); }
    } release{*request};
    // The request still has its writer here, so the handler can take it with getWriter; the
    // release runs afterwards, on return or on throw.
    if (handler)
        handler(request);
    return 0;
}

std::vector<RefPtr<ServerRequest>> RecordingListener::requests() {
    std::lock_guard<std::mutex> lock(_lock);
    // Returns a copy, so callers iterate without holding the lock.
    return _requests;
}

bool RecordingListener::waitForRequests(std::size_t count) {
    std::unique_lock<std::mutex> lock(_lock);
    // The predicate also covers requests that arrived before the wait began, and spurious wakeups.
    return _arrived.wait_for(lock, std::chrono::seconds(10), [&] { return _requests.size() >= count; });
}

bool waitUntil(const std::function<bool()>& condition) {
    // A steady clock keeps the 10 s deadline from moving with the wall clock, and a condition that
    // is already true returns without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

ServerFixture::ServerFixture(const HttpLimits& limits) {
    _server.setLimits(limits);
    _server.setListener(&_listener);
    _server.setPort(0);
    _server.start();
}

ServerFixture::~ServerFixture() {
    _server.stop();
    _server.setListener(nullptr);
}

std::string ServerFixture::exchange(const std::vector<std::string>& pieces, const std::string& address) {
    return exchangeWith(address, _server.getPort(), pieces);
}

std::string ServerFixture::get(const std::string& target, const std::string& extraHeaders) {
    // Sends HTTP/1.1 with a Host header, which the server requires of 1.1 requests; each extra
    // header must end in "\r\n".
    return exchange({"GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extraHeaders + "\r\n"});
}

bool hasIpv6Loopback() {
    boost::asio::io_service service;
    tcp::acceptor acceptor(service);
    boost::system::error_code error;
    // A failed open skips the bind and is also reported as false.
    acceptor.open(tcp::v6(), error);
    if (!error)
        acceptor.bind(tcp::endpoint(boost::asio::ip::make_address("::1"), 0), error);
    return !error;
}

std::string serverAddress() {
    // Probed once, on the first call.
    static const std::string address = hasIpv6Loopback() ? "::1" : "127.0.0.1";
    return address;
}

std::string httpResponse(const std::string& statusLine, const std::vector<std::string>& headers,
                         const std::string& body) {
    std::string text = statusLine + "\r\n";
    for (const std::string& header : headers)
        text += header + "\r\n";
    // Every answer of the server closes its head with these.
    text += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
    return text + "\r\n" + body;
}

namespace {
void limitWaits(tcp::socket& socket) {
    const timeval bound{30, 0};
    // Bounds each blocking read at 30 s, so readAll ends with an error instead of hanging when the
    // server never answers.
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}
} // namespace

std::unique_ptr<tcp::socket> connectTo(boost::asio::io_service& service, ServerFixture& fixture) {
    auto socket = std::make_unique<tcp::socket>(service);
    socket->connect(tcp::endpoint(boost::asio::ip::make_address(serverAddress()),
                                  static_cast<unsigned short>(fixture.server().getPort())));
    limitWaits(*socket);
    return socket;
}

std::string readAll(tcp::socket& socket) {
    std::string answer;
    char buffer[4096];
    boost::system::error_code error;
    // read_some returns length 0 along with its error, so the last append adds nothing; end of
    // stream also counts as an error.
    while (!error) {
        const size_t length = socket.read_some(boost::asio::buffer(buffer), error);
        answer.append(buffer, length);
    }
    return answer;
}

std::string exchangeWith(const std::string& address, int port, const std::vector<std::string>& pieces) {
    boost::asio::io_service service;
    tcp::socket socket(service);
    boost::system::error_code error;
    socket.connect(tcp::endpoint(boost::asio::ip::make_address(address), static_cast<unsigned short>(port)),
                   error);
    // A refused connection gives "", just as a server that closes without answering does.
    if (error)
        return "";
    // Disabling the delay makes each piece leave at once instead of waiting to be sent with the
    // next.
    socket.set_option(tcp::no_delay(true));
    limitWaits(socket);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // A write error, as when the server has already answered and closed, is not acted on, and
        // the answer is still read.
        boost::asio::write(socket, boost::asio::buffer(pieces[i]), error);
    }
    return readAll(socket);
}

} // namespace ZK::Test
