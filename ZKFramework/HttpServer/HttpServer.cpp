#include "HttpServer/HttpServer.h"

#include "HttpServer/HttpConnection.h"
#include "HttpServer/HttpConnectionRegistry.h"

namespace ZK {

using boost::asio::ip::tcp;

namespace {
// A failed accept (typically: no file descriptor left) fails again at once
// while the connection waits in the backlog; accepting again at once would
// spin the I/O thread until a descriptor frees up.
const std::chrono::milliseconds AcceptRetryDelay(100);
} // namespace

HttpServer::HttpServer(bool listenOnAllAddresses)
    : _listenOnAllAddresses(listenOnAllAddresses), _connections(std::make_shared<HttpConnectionRegistry>()) {}

HttpServer::~HttpServer() {
    stop();
    _nextConnection.reset();
    _acceptors.clear();
}

bool HttpServer::getAddress(ServerAddress& address) {
    address.scheme = "http";
    address.host = "localhost";
    address.port = static_cast<uint16_t>(_port);
    return true;
}

std::size_t HttpServer::openConnectionCount() const {
    return _connections->size();
}

void HttpServer::start() {
    if (!_acceptors.empty())
        return;
    startIoService();
    if (!_ioService)
        return;
    if (_connections->isStopped())
        _connections = std::make_shared<HttpConnectionRegistry>();
    openHandlerGate();
    _acceptRetry = std::make_shared<boost::asio::steady_timer>(*_ioService);
    namespace ip = boost::asio::ip;
    const bool listening =
        listenOn(_listenOnAllAddresses ? ip::address(ip::address_v6::any()) : ip::make_address("::1")) ||
        listenOn(_listenOnAllAddresses ? ip::address(ip::address_v4::any()) : ip::make_address("127.0.0.1"));
    if (!listening)
        return;
    // The port is known before the first connection can ask for it.
    boost::system::error_code error;
    const tcp::endpoint local = _acceptors.front()->local_endpoint(error);
    if (!error)
        setPort(local.port());
    startAccept();
}

bool HttpServer::listenOn(const boost::asio::ip::address& address) {
    auto acceptor = std::make_shared<tcp::acceptor>(*_ioService);
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(_port));
    boost::system::error_code error;
    acceptor->open(endpoint.protocol(), error);
    if (!error)
        acceptor->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor->bind(endpoint, error);
    if (!error)
        acceptor->listen(boost::asio::socket_base::max_listen_connections, error);
    if (error)
        return false;
    _acceptors.push_back(acceptor);
    return true;
}

void HttpServer::startAccept() {
    _nextConnection = std::make_shared<HttpConnection>(sharedIoService(), this, _connections, handlerGate());
    for (const auto& acceptor : _acceptors) {
        std::shared_ptr<HttpConnection> connection = _nextConnection;
        std::shared_ptr<HandlerGate> gate = handlerGate();
        acceptor->async_accept(connection->socket(),
                               [this, connection, gate](const boost::system::error_code& error) {
                                   // A stopped server may be gone already.
                                   if (HandlerGate::Pass pass = gate->enter())
                                       handleAccept(connection, error);
                               });
    }
}

void HttpServer::handleAccept(const std::shared_ptr<HttpConnection>& connection,
                              const boost::system::error_code& error) {
    if (error) {
        retryAcceptLater();
        return;
    }
    _connections->add(*connection);
    connection->start();
    startAccept();
}

void HttpServer::retryAcceptLater() {
    std::shared_ptr<HandlerGate> gate = handlerGate();
    _acceptRetry->expires_after(AcceptRetryDelay);
    _acceptRetry->async_wait([this, gate](const boost::system::error_code& error) {
        HandlerGate::Pass pass = gate->enter();
        if (!error && pass)
            startAccept();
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
        closeSockets(_acceptors, *_connections, _acceptRetry.get());
        _acceptors.clear();
        _nextConnection.reset();
        _acceptRetry.reset();
    }
}

void HttpServer::onIoServiceHalted() {
    closeSockets(_acceptors, *_connections, _acceptRetry.get());
    // The aborted accepts and reads complete here and release their
    // connections, so the service holds none when it goes.
    _ioService->restart();
    _ioService->poll();
    _acceptors.clear();
    _nextConnection.reset();
    _acceptRetry.reset();
}

void HttpServer::closeSockets(const std::vector<std::shared_ptr<tcp::acceptor>>& acceptors,
                              HttpConnectionRegistry& connections, boost::asio::steady_timer* acceptRetry) {
    if (acceptRetry)
        acceptRetry->cancel();
    boost::system::error_code ignored;
    for (const auto& acceptor : acceptors)
        acceptor->close(ignored);
    for (const auto& connection : connections.openConnections())
        connection->close();
}

} // namespace ZK
