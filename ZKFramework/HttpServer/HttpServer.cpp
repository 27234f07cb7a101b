#include "HttpServer/HttpServer.h"

#include "HttpServer/HttpConnection.h"
#include "HttpServer/HttpConnectionRegistry.h"
#include "Platform/OpenFileLimit.h"
#include "Platform/SocketIo.h"

#include <boost/asio/post.hpp>

#include <boost/asio/ip/v6_only.hpp>

#include <algorithm>

namespace ZK {

using boost::asio::ip::tcp;

namespace {
// A failed accept (typically: no file descriptor left) fails again at once
// while the connection waits in the backlog; accepting again at once would
// spin the I/O thread until a descriptor frees up.
const std::chrono::milliseconds AcceptRetryDelay(100);
// A port that the system picks for "::1" may be taken on "127.0.0.1"; so
// many pairs are tried.
const int PortPairAttempts = 8;
// How long the system may hold a connection whose client has sent nothing.
const int DeferAcceptSeconds = 1;
// Connections taken in one turn of the I/O thread at most, so that those
// already open get their turn between.
const int AcceptsPerTurn = 32;
} // namespace

HttpServer::HttpServer(bool listenOnAllAddresses)
    : _listenOnAllAddresses(listenOnAllAddresses), _connections(std::make_shared<HttpConnectionRegistry>()) {}

HttpServer::~HttpServer() {
    stop();
    _listeners.clear();
}

bool HttpServer::getAddress(ServerAddress& address) {
    address.scheme = "http";
    address.host = _host;
    address.port = static_cast<uint16_t>(_port);
    return true;
}

std::size_t HttpServer::openConnectionCount() const {
    return _connections->size();
}

void HttpServer::start() {
    if (!_listeners.empty())
        return;
    const std::size_t descriptors = Platform::raiseOpenFileLimit();
    _maxConnections = _limits.maxConnections != 0
                          ? _limits.maxConnections
                          : std::min(descriptors / 4 * 3, HttpLimits::MaxConnectionsCeiling);
    startIoService();
    if (!_ioService)
        return;
    if (_connections->isStopped())
        _connections = std::make_shared<HttpConnectionRegistry>();
    openHandlerGate();
    namespace ip = boost::asio::ip;
    const bool listening = _listenOnAllAddresses ? listenOn(ip::address_v6::any(), _port) ||
                                                       listenOn(ip::address_v4::any(), _port)
                                                 : listenOnLoopback();
    if (!listening)
        return;
    // The port is known before the first connection can ask for it.
    boost::system::error_code error;
    const tcp::endpoint local = _listeners.front()->acceptor.local_endpoint(error);
    if (!error)
        setPort(local.port());
    for (const auto& listener : _listeners)
        acceptOnIoThread(listener);
}

bool HttpServer::listenOnLoopback() {
    namespace ip = boost::asio::ip;
    const ip::address v6 = ip::make_address("::1");
    const ip::address v4 = ip::make_address("127.0.0.1");
    for (int attempt = 0; attempt < PortPairAttempts; ++attempt) {
        if (!listenOn(v6, _port))
            return listenOn(v4, _port);
        boost::system::error_code error;
        const int port = _listeners.front()->acceptor.local_endpoint(error).port();
        // "localhost" may name either address: both listen on one port.
        if (!error && listenOn(v4, port))
            return true;
        // A configured port taken on "127.0.0.1" only: "::1" serves alone.
        if (_port != 0)
            return true;
        _listeners.clear();
    }
    return false;
}

bool HttpServer::listenOn(const boost::asio::ip::address& address, int port) {
    auto listener = std::make_shared<Listener>(*_ioService);
    tcp::acceptor& acceptor = listener->acceptor;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error && address.is_v6() && !address.is_unspecified())
        acceptor.set_option(boost::asio::ip::v6_only(true), error);
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    // Connections are taken without waiting, until none is left.
    if (!error)
        acceptor.non_blocking(true, error);
    if (error)
        return false;
    // A connection is taken once its request has come (a silent one after a
    // second or so, then its head timeout runs): it is then read, answered
    // and closed at once, without waiting in the I/O service.
    Platform::acceptOnceDataArrives(acceptor.native_handle(), DeferAcceptSeconds);
    listener->protocol = endpoint.protocol();
    _listeners.push_back(listener);
    return true;
}

void HttpServer::startAccept(const std::shared_ptr<Listener>& listener) {
    // Every connection waiting is taken before the next wait: the service
    // reports a listening socket only when it turns ready.
    for (int taken = 0; taken < AcceptsPerTurn; ++taken) {
        int descriptor = -1;
        switch (Platform::acceptConnection(listener->acceptor.native_handle(), descriptor)) {
        case Platform::AcceptProgress::Accepted:
            takeConnection(*listener, descriptor);
            break;
        case Platform::AcceptProgress::Dropped:
            break;
        case Platform::AcceptProgress::WouldBlock:
            waitForConnections(listener);
            return;
        case Platform::AcceptProgress::Failed:
            retryAcceptLater(listener);
            return;
        }
    }
    acceptOnIoThread(listener);
}

void HttpServer::acceptOnIoThread(const std::shared_ptr<Listener>& listener) {
    std::shared_ptr<HandlerGate> gate = handlerGate();
    boost::asio::post(*_ioService, [this, listener, gate] {
        if (HandlerGate::Pass pass = gate->enter())
            startAccept(listener);
    });
}

void HttpServer::waitForConnections(const std::shared_ptr<Listener>& listener) {
    std::shared_ptr<HandlerGate> gate = handlerGate();
    listener->acceptor.async_wait(tcp::acceptor::wait_read,
                                  [this, listener, gate](const boost::system::error_code& error) {
                                      // A stopped server may be gone already.
                                      HandlerGate::Pass pass = gate->enter();
                                      if (!pass || error == boost::asio::error::operation_aborted)
                                          return;
                                      if (error)
                                          retryAcceptLater(listener);
                                      else
                                          startAccept(listener);
                                  });
}

void HttpServer::takeConnection(const Listener& listener, int descriptor) {
    auto connection = std::make_shared<HttpConnection>(sharedIoService(), this, _connections, handlerGate(),
                                                       _limits, descriptor, listener.protocol);
    _connections->add(*connection);
    // Beyond the cap a client is told at once, instead of holding a
    // descriptor that others may need.
    if (_connections->size() > _maxConnections)
        connection->refuse(503);
    else
        connection->start();
}

void HttpServer::retryAcceptLater(const std::shared_ptr<Listener>& listener) {
    std::shared_ptr<HandlerGate> gate = handlerGate();
    listener->acceptRetry.expires_after(AcceptRetryDelay);
    listener->acceptRetry.async_wait([this, listener, gate](const boost::system::error_code& error) {
        HandlerGate::Pass pass = gate->enter();
        if (!error && pass)
            startAccept(listener);
    });
}

void HttpServer::stop() {
    // From here on replies are dropped rather than queued on a service that
    // no thread will run again.
    _connections->stop();
    closeHandlerGate();
    if (_ownsIoService) {
        stopIoService();
    } else if (_ioService) {
        // A lent service keeps running, but no handler of this server runs
        // on it any more: the sockets are closed here.
        closeSockets();
        _listeners.clear();
    }
}

void HttpServer::onIoServiceHalted() {
    closeSockets();
    // The aborted accepts and reads complete here and release their
    // connections, so the service holds none when it goes.
    _ioService->restart();
    _ioService->poll();
    _listeners.clear();
}

void HttpServer::closeSockets() {
    boost::system::error_code ignored;
    for (const auto& listener : _listeners) {
        listener->acceptRetry.cancel();
        listener->acceptor.close(ignored);
    }
    for (const auto& connection : _connections->openConnections())
        connection->close();
}

} // namespace ZK
