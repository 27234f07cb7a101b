/*
 * Keeps the registry of open WebSocket connections and the ids they attached under, sends messages
 * to one or all of them, and paces writers whose connection's outgoing queue has grown. Public
 * methods take _lock, while resumes are gathered under it and run by callAll only after it is
 * released. A writer that finds the queue at or above queueMark is parked in _waiting under a
 * round number, and the I/O thread then looks at the connection again, driven by write-readiness
 * waits and stall timers. This continues until the queue drains, the connection goes, or the peer
 * takes nothing for stallTimeout and the connection is closed. closeAll marks the registry closed,
 * so sends and new waits fail until reopen.
 */
#include <ZKFramework/WebsocketServer/WebsocketConnections.h>

#include <ZKFramework/Logging/LoggingComponent.h>
#include <ZKFramework/WebsocketServer/WebsocketConfig.h>

#include <ZKFramework/Platform/SocketIo.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace ZK {

namespace {

bool sameConnection(const WebsocketConnectionHandle& a, const WebsocketConnectionHandle& b) {
    // Equal when neither owner precedes the other, so two weak handles of the same connection
    // match even after it has expired.
    return !a.owner_before(b) && !b.owner_before(a);
}

WebsocketConnectionPtr connectionOf(const WebsocketConnectionHandle& handle) {
    // An empty pointer when the connection is gone; the cast assumes the handle came from a
    // WebsocketEndpoint connection.
    return std::static_pointer_cast<WebsocketEndpoint::connection_type>(handle.lock());
}

} // namespace

WebsocketConnections::WebsocketConnections(LoggingComponent* log) : _log(log) {}

void WebsocketConnections::setLimits(const WebsocketLimits& limits) {
    // Under the lock because send and look read the limits on other threads.
    Mutex::ScopedLock lock(_lock);
    _limits = limits;
}

void WebsocketConnections::add(const WebsocketConnectionHandle& connection) {
    Mutex::ScopedLock lock(_lock);
    _open.insert(connection);
}

void WebsocketConnections::remove(const WebsocketConnectionHandle& connection, std::int64_t websocketId) {
    Resumes resumes;
    {
        Mutex::ScopedLock lock(_lock);
        const auto entry = _byId.find(websocketId);
        // The id is dropped only while it still maps to this connection: a later connection may
        // have attached under the same id, and its entry must stay.
        if (entry != _byId.end() && sameConnection(entry->second, connection))
            _byId.erase(entry);
        _open.erase(connection);
        const auto waiting = _waiting.find(connection);
        if (waiting != _waiting.end()) {
            resumes = std::move(waiting->second.resumes);
            _waiting.erase(waiting);
        }
    }
    // Parked writers are told false only after the lock is released, so a resume that calls back
    // into the registry does not run under it.
    callAll(resumes, false);
}

bool WebsocketConnections::attach(const WebsocketConnectionHandle& connection, std::int64_t previousId,
                                  std::int64_t websocketId) {
    Mutex::ScopedLock lock(_lock);
    const auto held = _byId.find(websocketId);
    // Fails when another connection holds websocketId; attaching again under the id this
    // connection already holds succeeds.
    if (held != _byId.end() && !sameConnection(held->second, connection))
        return false;
    const auto previous = _byId.find(previousId);
    if (previous != _byId.end() && sameConnection(previous->second, connection))
        _byId.erase(previous);
    // For example, connection A attached as 7 and now attaching as 9 with previousId 7: 7 is
    // erased and 9 maps to A.
    _byId[websocketId] = connection;
    return true;
}

WebsocketConnectionHandle WebsocketConnections::first() const {
    Mutex::ScopedLock lock(_lock);
    // The first in the set's order, or an empty handle when none is open.
    return _open.empty() ? WebsocketConnectionHandle() : *_open.begin();
}

WebsocketConnectionHandle WebsocketConnections::byId(std::int64_t websocketId) const {
    Mutex::ScopedLock lock(_lock);
    const auto entry = _byId.find(websocketId);
    // An empty handle when no connection is attached under the id.
    return entry == _byId.end() ? WebsocketConnectionHandle() : entry->second;
}

std::size_t WebsocketConnections::size() const {
    Mutex::ScopedLock lock(_lock);
    return _open.size();
}

bool WebsocketConnections::sendTo(const std::string& message, const WebsocketConnectionHandle& connection,
                                  bool binary) {
    // An empty message counts as sent and takes no lock, whatever the connection's state.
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
    // Reached only from sendTo and sendToAll, with _lock held.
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
    // A queue above maxQueuedBytes means the client is not reading, so the connection is closed
    // instead of queuing more.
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
    // Callers pass the endpoint connection they already hold; the close's error is ignored because
    // the connection is given up either way.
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
    // Each call takes the next number under the lock, so two callers never get the same one.
    return _nextFile++;
}

PacedWriter::Room WebsocketConnections::roomOrResume(const WebsocketConnectionHandle& connection,
                                                     std::function<void(bool)> resume) {
    WebsocketConnectionPtr target = connectionOf(connection);
    Mutex::ScopedLock lock(_lock);
    if (_closed || !target || target->get_state() != websocketpp::session::state::open)
        return PacedWriter::Room::Never;
    if (target->get_buffered_amount() < _limits.queueMark)
        return PacedWriter::Room::Now;
    // Several writers on one connection share one wait; only the first, seen by round 0, starts
    // the watching, and later ones just add their resume.
    Waiting& waiting = _waiting[connection];
    waiting.resumes.push_back(std::move(resume));
    if (waiting.round == 0) {
        // Each wait gets a new round, so a handler left over from an ended wait sees a different
        // round and does nothing.
        waiting.round = ++_rounds;
        // The socket and its timers belong to the I/O thread.
        auto self = shared_from_this();
        const std::uint64_t round = waiting.round;
        boost::asio::post(target->get_raw_socket().get_executor(), [self, connection, round] {
            Resumes resumes;
            const Look first = self->look(connection, round, false, resumes);
            // If the queue already drained, the writers resume with true and nothing is watched; a
            // Gone result resumes them with false.
            if (first == Look::Wait || first == Look::Progress) {
                self->watchWritable(connection, round);
                self->watchStall(connection, round);
            }
            callAll(resumes, first == Look::Room);
        });
    }
    return PacedWriter::Room::Later;
}

WebsocketConnections::Look WebsocketConnections::look(const WebsocketConnectionHandle& connection,
                                                      std::uint64_t round, bool timed, Resumes& resumes) {
    WebsocketConnectionPtr target = connectionOf(connection);
    Mutex::ScopedLock lock(_lock);
    const auto entry = _waiting.find(connection);
    // An earlier wait's handler: that wait has ended.
    if (entry == _waiting.end() || entry->second.round != round)
        return Look::Gone;
    Waiting& waiting = entry->second;
    // Hands the parked resumes to the caller, which calls them once the lock is released, and
    // drops the entry.
    const auto end = [&](Look how) {
        resumes = std::move(waiting.resumes);
        _waiting.erase(entry);
        return how;
    };
    if (_closed || !target || target->get_state() != websocketpp::session::state::open)
        return end(Look::Gone);
    const std::size_t queued = target->get_buffered_amount();
    if (queued < _limits.queueMark)
        return end(Look::Room);
    // Progress is what the client took, counted where the kernel counts it:
    // the library's queue only shrinks when a whole write is out, which
    // for a slow reader can take longer than the stall timeout.
    const Clock::time_point now = Clock::now();
    std::uint64_t taken = 0;
    // When the count cannot be read, no progress is ever seen, and only the stall timer decides.
    const bool counted = Platform::bytesTakenByPeer(target->get_raw_socket().native_handle(), taken);
    bool progress = false;
    // The first look only records the starting count and time, and is never reported as progress.
    if (!waiting.started || (counted && taken > waiting.taken)) {
        progress = waiting.started;
        waiting.started = true;
        waiting.taken = taken;
        waiting.lastProgress = now;
    }
    // Only stall timers pass timed. With stallTimeout 8 s, a peer that took nothing for 8 s is
    // closed even while writable waits keep firing.
    if (timed && now - waiting.lastProgress >= _limits.stallTimeout) {
        // The entry goes first: closing may reach remove on this thread.
        end(Look::Gone);
        closeAsNotReading(target, queued);
        return Look::Gone;
    }
    return progress ? Look::Progress : Look::Wait;
}

void WebsocketConnections::watchWritable(const WebsocketConnectionHandle& connection, std::uint64_t round) {
    WebsocketConnectionPtr target = connectionOf(connection);
    {
        Mutex::ScopedLock lock(_lock);
        const auto entry = _waiting.find(connection);
        // One write-readiness wait per round at a time; watchingWritable keeps a second from
        // starting.
        if (!target || entry == _waiting.end() || entry->second.round != round ||
            entry->second.watchingWritable)
            return;
        entry->second.watchingWritable = true;
    }
    auto self = shared_from_this();
    target->get_raw_socket().async_wait(boost::asio::ip::tcp::socket::wait_write,
                                        [self, connection, round](const boost::system::error_code& error) {
                                            // Any error, cancellation included, counts as not
                                            // writable.
                                            self->onWritable(connection, round, !error);
                                        });
}

void WebsocketConnections::onWritable(const WebsocketConnectionHandle& connection, std::uint64_t round,
                                      bool writable) {
    {
        // The flag is cleared first so the watch may be started again below.
        Mutex::ScopedLock lock(_lock);
        const auto entry = _waiting.find(connection);
        if (entry != _waiting.end() && entry->second.round == round)
            entry->second.watchingWritable = false;
    }
    Resumes resumes;
    const Look next = look(connection, round, false, resumes);
    // Only a socket that took bytes is watched again at once. One that is
    // writable while nothing moved is most often one whose queue the
    // library is about to write (this handler ran before the library's own
    // on this turn): it is looked at again shortly, never in a spin, and one
    // that failed (a hang-up, an error) waits for the stall count.
    if (next == Look::Progress && writable)
        watchWritable(connection, round);
    else if (next == Look::Wait && writable)
        watchWritableSoon(connection, round);
    callAll(resumes, next == Look::Room);
}

void WebsocketConnections::watchWritableSoon(const WebsocketConnectionHandle& connection,
                                             std::uint64_t round) {
    WebsocketConnectionPtr target = connectionOf(connection);
    if (!target)
        return;
    // The timer lives only through the pointer its own handler holds. Its error code is ignored,
    // so even a cancelled timer restarts the watch, which then checks that the round is still
    // current.
    auto timer = std::make_shared<boost::asio::steady_timer>(target->get_raw_socket().get_executor(),
                                                             std::chrono::milliseconds(2));
    auto self = shared_from_this();
    timer->async_wait([self, connection, round, timer](const boost::system::error_code&) {
        self->watchWritable(connection, round);
    });
}

void WebsocketConnections::watchStall(const WebsocketConnectionHandle& connection, std::uint64_t round) {
    WebsocketConnectionPtr target = connectionOf(connection);
    if (!target)
        return;
    std::chrono::milliseconds interval;
    {
        Mutex::ScopedLock lock(_lock);
        // With stallTimeout 8 s the count runs every 2 s, so a stall is caught roughly 8 to 10 s
        // after the last progress; a timeout under 4 ms still gives 1 ms.
        interval = std::max(std::chrono::milliseconds(1), _limits.stallTimeout / 4);
    }
    // A timer of its own for each count: none is ever cancelled from
    // another thread, and one left over from an ended wait finds nothing.
    auto timer =
        std::make_shared<boost::asio::steady_timer>(target->get_raw_socket().get_executor(), interval);
    auto self = shared_from_this();
    timer->async_wait([self, connection, round, timer](const boost::system::error_code&) {
        Resumes resumes;
        const Look next = self->look(connection, round, true, resumes);
        // Progress re-arms the writable watch, which may have lapsed after a Wait. Progress and
        // Wait keep the stall count going, while Room and Gone end it.
        if (next == Look::Progress)
            self->watchWritable(connection, round);
        if (next == Look::Progress || next == Look::Wait)
            self->watchStall(connection, round);
        callAll(resumes, next == Look::Room);
    });
}

void WebsocketConnections::callAll(Resumes& resumes, bool room) {
    // Every caller in this registry calls it with _lock released.
    for (auto& resume : resumes)
        resume(room);
}

bool WebsocketConnections::isOpen(const WebsocketConnectionHandle& connection) const {
    WebsocketConnectionPtr target = connectionOf(connection);
    // The state is read first without the lock; isClosed takes the lock itself.
    return target && target->get_state() == websocketpp::session::state::open && !isClosed();
}

std::vector<WebsocketConnectionHandle> WebsocketConnections::closeAll() {
    Resumes resumes;
    // The list holds every connection that was registered as open, gone ones included, so their
    // closing can be waited on.
    std::vector<WebsocketConnectionHandle> closed = closeAllConnections(resumes);
    callAll(resumes, false);
    return closed;
}

std::vector<WebsocketConnectionHandle> WebsocketConnections::closeAllConnections(Resumes& resumes) {
    Mutex::ScopedLock lock(_lock);
    // While _closed is set, send and roomOrResume fail and pending looks end as Gone, until
    // reopen.
    _closed = true;
    for (auto& waiting : _waiting)
        for (auto& resume : waiting.second.resumes)
            resumes.push_back(std::move(resume));
    _waiting.clear();
    std::vector<WebsocketConnectionHandle> closed(_open.begin(), _open.end());
    for (const WebsocketConnectionHandle& connection : _open) {
        if (WebsocketConnectionPtr target = connectionOf(connection)) {
            websocketpp::lib::error_code ignored;
            // The close's error is ignored: the connection is forgotten either way.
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
    // Lets sends and waits through again; connections dropped by closeAll stay forgotten.
    _closed = false;
}

bool WebsocketConnections::isClosed() const {
    Mutex::ScopedLock lock(_lock);
    return _closed;
}

} // namespace ZK
