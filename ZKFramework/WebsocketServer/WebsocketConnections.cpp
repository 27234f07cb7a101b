#include <ZKFramework/WebsocketServer/WebsocketConnections.h>

#include <ZKFramework/Logging/LoggingComponent.h>
#include <ZKFramework/WebsocketServer/WebsocketConfig.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace ZK {

namespace {

// How often a sender waiting for room looks at the queue again: the library
// tells nobody when its queue drains.
const std::chrono::milliseconds RoomPollInterval(2);

bool sameConnection(const WebsocketConnectionHandle& a, const WebsocketConnectionHandle& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

WebsocketConnectionPtr connectionOf(const WebsocketConnectionHandle& handle) {
    return std::static_pointer_cast<WebsocketEndpoint::connection_type>(handle.lock());
}

} // namespace

WebsocketConnections::WebsocketConnections(LoggingComponent* log) : _log(log) {}

void WebsocketConnections::setLimits(const WebsocketLimits& limits) {
    Mutex::ScopedLock lock(_lock);
    _limits = limits;
}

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

bool WebsocketConnections::attach(const WebsocketConnectionHandle& connection, std::int64_t previousId,
                                  std::int64_t websocketId) {
    Mutex::ScopedLock lock(_lock);
    const auto held = _byId.find(websocketId);
    if (held != _byId.end() && !sameConnection(held->second, connection))
        return false;
    const auto previous = _byId.find(previousId);
    if (previous != _byId.end() && sameConnection(previous->second, connection))
        _byId.erase(previous);
    _byId[websocketId] = connection;
    return true;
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
    // A connection on its way out (closed for not reading, or by its
    // client) takes nothing more, and says so once: when it closed.
    if (target->get_state() != websocketpp::session::state::open)
        return false;
    const std::size_t queued = target->get_buffered_amount();
    if (queued > _limits.maxQueuedBytes) {
        closeAsNotReading(target, queued);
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

void WebsocketConnections::closeAsNotReading(const std::shared_ptr<void>& connection, std::size_t queued) {
    WebsocketConnectionPtr target = std::static_pointer_cast<WebsocketEndpoint::connection_type>(connection);
    _log->warning("Closing a connection that stopped reading (", queued, " bytes waiting)");
    websocketpp::lib::error_code ignored;
    target->close(websocketpp::close::status::policy_violation, "Not reading", ignored);
}

std::size_t WebsocketConnections::fileChunkBytes() const {
    Mutex::ScopedLock lock(_lock);
    return _limits.fileChunkBytes;
}

std::uint32_t WebsocketConnections::nextFileNumber() {
    Mutex::ScopedLock lock(_lock);
    return _nextFile++;
}

bool WebsocketConnections::waitForRoom(const WebsocketConnectionHandle& connection) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastProgress = Clock::now();
    std::size_t least = SIZE_MAX;
    for (;;) {
        {
            Mutex::ScopedLock lock(_lock);
            WebsocketConnectionPtr target = connectionOf(connection);
            if (_closed || !target || target->get_state() != websocketpp::session::state::open)
                return false;
            const std::size_t queued = target->get_buffered_amount();
            if (queued < _limits.queueMark)
                return true;
            // Any byte the client took is progress; only a client that
            // takes nothing at all for the whole time is given up.
            const Clock::time_point now = Clock::now();
            if (queued < least) {
                least = queued;
                lastProgress = now;
            } else if (now - lastProgress >= _limits.stallTimeout) {
                closeAsNotReading(target, queued);
                return false;
            }
        }
        std::this_thread::sleep_for(RoomPollInterval);
    }
}

bool WebsocketConnections::isOpen(const WebsocketConnectionHandle& connection) const {
    WebsocketConnectionPtr target = connectionOf(connection);
    return target && target->get_state() == websocketpp::session::state::open && !isClosed();
}

std::vector<WebsocketConnectionHandle> WebsocketConnections::closeAll() {
    Mutex::ScopedLock lock(_lock);
    _closed = true;
    std::vector<WebsocketConnectionHandle> closed(_open.begin(), _open.end());
    for (const WebsocketConnectionHandle& connection : _open) {
        if (WebsocketConnectionPtr target = connectionOf(connection)) {
            websocketpp::lib::error_code ignored;
            target->close(websocketpp::close::status::going_away, "Server stopping", ignored);
        }
    }
    // Their close handlers no longer run: forget them here.
    _open.clear();
    _byId.clear();
    return closed;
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
