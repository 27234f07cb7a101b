#include <ZKFramework/HttpServer/HttpServer.h>

#include <ZKFramework/HttpServer/HttpConnection.h>
#include <ZKFramework/HttpServer/HttpConnectionRegistry.h>
#include <ZKFramework/Platform/OpenFileLimit.h>

#include <algorithm>

namespace ZK {

using boost::asio::ip::tcp;

namespace {
// How long the system may hold a connection whose client has sent nothing.
const int DeferAcceptSeconds = 1;
} // namespace

HttpServer::HttpServer(bool) : _connections(std::make_shared<HttpConnectionRegistry>()) {}

HttpServer::~HttpServer() {
    stop();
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
    if (_listener.isListening())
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
    _headers = std::make_shared<const HttpSecurityHeaders>(_pagePolicy);
    openHandlerGate();
    boost::system::error_code ignored;
    if (!_listener.listen(*_ioService, _port, ignored))
        return;
    // A connection is taken once its request has come (a silent one after a
    // second or so, then its head timeout runs): it is then read, answered
    // and closed at once, without waiting in the I/O service.
    _listener.acceptOnceDataArrives(DeferAcceptSeconds);
    // The port is known before the first connection can ask for it.
    if (const int bound = _listener.port())
        setPort(bound);
    _listener.startAccepting(handlerGate(), [this](int descriptor, const tcp& protocol) {
        takeConnection(descriptor, protocol);
        return true;
    });
}

void HttpServer::takeConnection(int descriptor, const tcp& protocol) {
    auto connection = std::make_shared<HttpConnection>(sharedIoService(), this, _connections, handlerGate(),
                                                       _limits, _headers, descriptor, protocol);
    _connections->add(*connection);
    // Beyond the cap a client is told at once, instead of holding a
    // descriptor that others may need.
    if (_connections->size() > _maxConnections)
        connection->refuse(503);
    else
        connection->start();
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
    }
}

void HttpServer::onIoServiceHalted() {
    closeSockets();
    // The aborted accepts and reads complete here and release their
    // connections, so the service holds none when it goes.
    _ioService->restart();
    _ioService->poll();
}

void HttpServer::closeSockets() {
    _listener.close();
    for (const auto& connection : _connections->openConnections())
        connection->close();
}

} // namespace ZK
