#include "WebsocketServer/WebsocketConnections.h"

#include "Logging/LoggingComponent.h"
#include "WebsocketServer/WebsocketConfig.h"

namespace ZK {

namespace {

// Bytes queued for a connection beyond which it is taken for a client that
// no longer reads.
const std::size_t MaxBufferedBytes = 16 * 1024 * 1024;

bool sameConnection(const WebsocketConnectionHandle& a, const WebsocketConnectionHandle& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

WebsocketConnectionPtr connectionOf(const WebsocketConnectionHandle& handle) {
    return std::static_pointer_cast<WebsocketEndpoint::connection_type>(handle.lock());
}

} // namespace

WebsocketConnections::WebsocketConnections(LoggingComponent* log) : _log(log) {}

void WebsocketConnections::add(const WebsocketConnectionHandle& connection) {
    Mutex::ScopedLock lock(_lock);
    _open.insert(connection);
}

void WebsocketConnections::remove(const WebsocketConnectionHandle& connection, std::int64_t websocketId) {
    Mutex::ScopedLock lock(_lock);
    const auto entry = _byId.find(websocketId);
    if (entry != _byId.end() && sameConnection(entry->second, connection))
        _byId.erase(entry);
    _open.erase(connection);
}

void WebsocketConnections::attach(const WebsocketConnectionHandle& connection, std::int64_t previousId,
                                  std::int64_t websocketId) {
    Mutex::ScopedLock lock(_lock);
    const auto previous = _byId.find(previousId);
    if (previous != _byId.end() && sameConnection(previous->second, connection))
        _byId.erase(previous);
    _byId[websocketId] = connection;
}

WebsocketConnectionHandle WebsocketConnections::first() const {
    Mutex::ScopedLock lock(_lock);
    return _open.empty() ? WebsocketConnectionHandle() : *_open.begin();
}

WebsocketConnectionHandle WebsocketConnections::byId(std::int64_t websocketId) const {
    Mutex::ScopedLock lock(_lock);
    const auto entry = _byId.find(websocketId);
    return entry == _byId.end() ? WebsocketConnectionHandle() : entry->second;
}

std::size_t WebsocketConnections::size() const {
    Mutex::ScopedLock lock(_lock);
    return _open.size();
}

bool WebsocketConnections::sendTo(const std::string& message, const WebsocketConnectionHandle& connection,
                                  bool binary) {
    if (message.empty())
        return true;
    Mutex::ScopedLock lock(_lock);
    return send(message, connection, binary);
}

bool WebsocketConnections::sendToAll(const std::string& message, bool binary) {
    if (message.empty())
        return true;
    Mutex::ScopedLock lock(_lock);
    bool allSent = true;
    for (const WebsocketConnectionHandle& connection : _open)
        allSent = send(message, connection, binary) && allSent;
    return allSent;
}

bool WebsocketConnections::send(const std::string& message, const WebsocketConnectionHandle& connection,
                                bool binary) {
    if (_closed)
        return false;
    WebsocketConnectionPtr target = connectionOf(connection);
    if (!target) {
        _log->warning("Message not sent: the connection is gone");
        return false;
    }
    if (target->get_buffered_amount() > MaxBufferedBytes) {
        _log->warning("Closing a connection that stopped reading (", target->get_buffered_amount(),
                      " bytes waiting)");
        websocketpp::lib::error_code ignored;
        target->close(websocketpp::close::status::policy_violation, "Not reading", ignored);
        return false;
    }
    const websocketpp::lib::error_code error =
        target->send(message, binary ? websocketpp::frame::opcode::binary : websocketpp::frame::opcode::text);
    if (error) {
        _log->warning("Message not sent: ", error.message());
        return false;
    }
    return true;
}

bool WebsocketConnections::isOpen(const WebsocketConnectionHandle& connection) const {
    WebsocketConnectionPtr target = connectionOf(connection);
    return target && target->get_state() == websocketpp::session::state::open && !isClosed();
}

void WebsocketConnections::closeAll() {
    Mutex::ScopedLock lock(_lock);
    _closed = true;
    for (const WebsocketConnectionHandle& connection : _open) {
        if (WebsocketConnectionPtr target = connectionOf(connection)) {
            websocketpp::lib::error_code ignored;
            target->close(websocketpp::close::status::going_away, "Server stopping", ignored);
        }
    }
    // Their close handlers no longer run: forget them here.
    _open.clear();
    _byId.clear();
}

void WebsocketConnections::reopen() {
    Mutex::ScopedLock lock(_lock);
    _closed = false;
}

bool WebsocketConnections::isClosed() const {
    Mutex::ScopedLock lock(_lock);
    return _closed;
}

} // namespace ZK
