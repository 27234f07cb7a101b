/*
 * Forwards the server's work to its private part, which holds the listener and the connection
 * registry. start gets an I/O service, binds, records the bound port and base URL, opens the
 * handler gate and only then accepts. stop closes the gate before the private part tears down the
 * listener and connections, and ends the service only when this server owns it. The writers built
 * here are given the shared registry, not the server.
 */
#include <ZKFramework/WebsocketServer/WebsocketServer.h>

#include <ZKFramework/WebsocketServer/WebSocketServerPvt.h>
#include <ZKFramework/WebsocketServer/WebsocketBroadcaster.h>
#include <ZKFramework/WebsocketServer/WebsocketWriterEx.h>

namespace ZK {

// The argument is not used; the private part gets a pointer back to this server.
WebsocketServer::WebsocketServer(bool) : _data(std::make_unique<WebSocketServerPvt>(this)) {}

WebsocketServer::~WebsocketServer() {
    // Runs before _data is destroyed with the other members, so the private part is still whole
    // while stop uses it.
    stop();
}

bool WebsocketServer::getAddress(ServerAddress& address) {
    address.host = _host;
    address.scheme = "ws";
    address.port = static_cast<uint16_t>(_port);
    return true;
}

void WebsocketServer::start() {
    // A second start while listening does nothing.
    if (_data->isListening())
        return;
    startIoService();
    // When startIoService leaves no service to run on, nothing is bound.
    if (!_ioService)
        return;
    const int bound = _data->bind(*_ioService, _port);
    // bind gives the port it bound, 0 on failure; with port 0 asked for, this is the system's
    // choice, such as 54321, which setPort then records.
    if (bound == 0)
        return;
    // The base URL is made here, before any handler reads it.
    setPort(bound);
    getBaseUrl();
    // Opened before accepting begins, else the first handlers would find the gate closed and
    // return at once.
    openHandlerGate();
    _data->startAccepting(*_ioService, handlerGate());
}

void WebsocketServer::stop() {
    // Only an owned service is sure to be alive here: a lent one may have
    // ended with its owner once this server stopped listening.
    const bool onOwnThread =
        _ownsIoService && _ioService && _ioService->get_executor().running_in_this_thread();
    if (_data->isListening()) {
        // Closed first, so once the private part tears things down no handler is running inside.
        closeHandlerGate();
        const std::vector<WebsocketConnectionHandle> closing = _data->stop(*_ioService);
        // On the service's own thread the closing frames could not go out while this waits, so the
        // wait is skipped there.
        if (_ownsIoService && !onOwnThread)
            _data->waitUntilClosed(*_ioService, closing);
    }
    // An owned service has nothing left to run; a lent one goes on for its
    // owner. Its own thread cannot join itself: the destructor ends it.
    if (_ownsIoService && !onOwnThread)
        stopIoService();
}

bool WebsocketServer::isListening() const {
    return _data->isListening();
}

void WebsocketServer::setOriginPort(int httpPort) {
    _data->setOriginPort(httpPort);
}

void WebsocketServer::setHandshakeCheck(HandshakeCheck check) {
    _data->setHandshakeCheck(std::move(check));
}

void WebsocketServer::setAttachCheck(AttachCheck check) {
    _data->setAttachCheck(std::move(check));
}

void WebsocketServer::setLimits(const WebsocketLimits& limits) {
    _data->setLimits(limits);
}

const WebsocketLimits& WebsocketServer::getLimits() const {
    return _data->limits();
}

RefPtr<WebsocketWriterEx> WebsocketServer::writerForFirstConnection() {
    WebsocketConnectionHandle first = _data->connections()->first();
    // expired covers both an empty handle (no connection) and a connection that has just gone.
    if (first.expired())
        return RefPtr<WebsocketWriterEx>();
    return RefPtr<WebsocketWriterEx>(new WebsocketWriterEx(_data->connections(), first));
}

RefPtr<MessageWriter> WebsocketServer::newBroadcaster() {
    return RefPtr<MessageWriter>(new WebsocketBroadcaster(_data->connections()));
}

RefPtr<MessageWriter> WebsocketServer::writerForWebsocketId(std::int64_t websocketId) {
    WebsocketConnectionHandle attached = _data->connections()->byId(websocketId);
    if (attached.expired())
        return RefPtr<MessageWriter>();
    return RefPtr<MessageWriter>(new WebsocketWriterEx(_data->connections(), attached));
}

const std::shared_ptr<WebsocketConnections>& WebsocketServer::connections() const {
    return _data->connections();
}

bool WebsocketServer::sendTo(const std::string& message, const WebsocketConnectionHandle& connection,
                             bool binary) {
    return _data->connections()->sendTo(message, connection, binary);
}

bool WebsocketServer::sendToAll(const std::string& message, bool binary) {
    return _data->connections()->sendToAll(message, binary);
}

} // namespace ZK
