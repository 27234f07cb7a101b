#pragma once

#include <ZKFramework/Mutex.h>
#include <ZKFramework/WebsocketServer/WebsocketLimits.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ZK {

class LoggingComponent;

// The library's handle of a connection: a weak reference that outlives it.
typedef std::weak_ptr<void> WebsocketConnectionHandle;

// The open connections of a WebSocket server and the ids clients attached
// under, and the one way out to them. Writers hold the registry rather than
// the server, so a writer that a job keeps past the server's end sends
// nothing instead of reaching a deleted server. Every operation is safe from
// any thread; the lock is held while a broadcast hands its message to each
// connection (so it is taken inside the server's event lock, never around
// it).
class WebsocketConnections {
public:
    explicit WebsocketConnections(LoggingComponent* log);

    // The queue bounds of every connection (maxQueuedBytes, queueMark,
    // stallTimeout); set before the server starts.
    void setLimits(const WebsocketLimits& limits);

    void add(const WebsocketConnectionHandle& connection);
    // Forgets the connection, and its id's entry while that entry still
    // names this connection (a later attach under the same id stays).
    void remove(const WebsocketConnectionHandle& connection, std::int64_t websocketId);
    // Registers the connection under websocketId; previousId's entry goes
    // when it named this one. False, changing nothing, when another
    // connection holds websocketId: its events are its own.
    bool attach(const WebsocketConnectionHandle& connection, std::int64_t previousId,
                std::int64_t websocketId);
    // Empty handles when there is none.
    WebsocketConnectionHandle first() const;
    WebsocketConnectionHandle byId(std::int64_t websocketId) const;
    std::size_t size() const;

    // One message (opcode 2 when binary, else 1) to the connection; nothing
    // for an empty message. False, with a log line, when the connection is
    // gone, the registry is closed, or the connection has fallen too far
    // behind in reading (it is then closed, so one slow client cannot make
    // the server hold its messages without bound).
    bool sendTo(const std::string& message, const WebsocketConnectionHandle& connection, bool binary);
    // The message to every open connection; one that fails is logged and
    // the others still get it. False when any failed.
    bool sendToAll(const std::string& message, bool binary);
    bool isOpen(const WebsocketConnectionHandle& connection) const;
    // Waits (polling; never on the I/O thread) until less than the queue
    // mark is queued for the connection. False when it is gone or closing,
    // the registry is closed, or the client read nothing for the stall
    // timeout (the connection is then closed as one that stopped reading).
    bool waitForRoom(const WebsocketConnectionHandle& connection);
    // How many bytes of a file one message carries.
    std::size_t fileChunkBytes() const;
    // A number for the next file sent, unique among the files under way
    // (it wraps after 2^32 files).
    std::uint32_t nextFileNumber();

    // Closes every connection ("going away") and refuses further sends
    // until reopened. The connections closed, to wait for their closing
    // frames.
    std::vector<WebsocketConnectionHandle> closeAll();
    void reopen();
    bool isClosed() const;

private:
    bool send(const std::string& message, const WebsocketConnectionHandle& connection, bool binary);
    // The one way a connection is closed for not reading: one log line.
    void closeAsNotReading(const std::shared_ptr<void>& connection, std::size_t queued);

    mutable Mutex _lock;
    std::set<WebsocketConnectionHandle, std::owner_less<WebsocketConnectionHandle>> _open;
    std::map<std::int64_t, WebsocketConnectionHandle> _byId;
    bool _closed = false;
    std::uint32_t _nextFile = 1;
    WebsocketLimits _limits;
    LoggingComponent* _log;
};

} // namespace ZK
