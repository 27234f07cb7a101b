#pragma once

#include <ZKFramework/Core/PacedWriter.h>
#include <ZKFramework/Mutex.h>
#include <ZKFramework/WebsocketServer/WebsocketLimits.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
class WebsocketConnections : public std::enable_shared_from_this<WebsocketConnections> {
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
    // Whether less than the queue mark is queued for the connection now
    // (Now), or not (Later, and resume is kept: it is called once on the
    // I/O thread, with true when the queue has drained below the mark, with
    // false when the connection closes, the registry closes, or the client
    // takes no byte for the stall timeout, when the connection is closed as
    // one that stopped reading); Never when the connection or the registry
    // is closed already. Nothing waits: the I/O thread looks again
    // whenever the socket takes more (it becomes writable) and at a quarter
    // of the stall timeout, when it counts the bytes the client took.
    PacedWriter::Room roomOrResume(const WebsocketConnectionHandle& connection,
                                   std::function<void(bool)> resume);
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
    using Clock = std::chrono::steady_clock;
    using Resumes = std::vector<std::function<void(bool)>>;
    // The senders waiting for one connection's queue to drain, and what the
    // I/O thread knows of its client's reading.
    struct Waiting {
        Resumes resumes;
        std::uint64_t round = 0; // tells this wait's handlers from an earlier one's
        bool started = false;    // its watch has begun on the I/O thread
        bool watchingWritable = false;
        std::uint64_t taken = 0; // bytes the client had taken at the last count
        Clock::time_point lastProgress;
    };
    enum class Look {
        Wait,     // no room, and no byte taken since the last look
        Progress, // no room yet, but the client took bytes
        Room,     // the resumes were moved out: call them with true
        Gone,     // the resumes (if any) were moved out: call them with false
    };

    // On the I/O thread: whether the senders of round may go on, must wait,
    // or lost the connection (with timed, also when the client has taken
    // nothing for the stall timeout); the resumes to call are moved out,
    // to be called after the lock.
    Look look(const WebsocketConnectionHandle& connection, std::uint64_t round, bool timed, Resumes& resumes);
    // On the I/O thread: the next look when the socket becomes writable.
    void watchWritable(const WebsocketConnectionHandle& connection, std::uint64_t round);
    // On the I/O thread: the writable watch again after a short pause, for a
    // socket that was writable while its queue had not yet moved.
    void watchWritableSoon(const WebsocketConnectionHandle& connection, std::uint64_t round);
    // What the writable watch found (writable: false when the wait failed).
    void onWritable(const WebsocketConnectionHandle& connection, std::uint64_t round, bool writable);
    // On the I/O thread: the count of the client's bytes, a quarter of the
    // stall timeout from now.
    void watchStall(const WebsocketConnectionHandle& connection, std::uint64_t round);
    static void callAll(Resumes& resumes, bool room);
    // closeAll under the lock; the waiting senders' resumes moved out.
    std::vector<WebsocketConnectionHandle> closeAllConnections(Resumes& resumes);
    bool send(const std::string& message, const WebsocketConnectionHandle& connection, bool binary);
    // The one way a connection is closed for not reading: one log line.
    void closeAsNotReading(const std::shared_ptr<void>& connection, std::size_t queued);

    mutable Mutex _lock;
    std::set<WebsocketConnectionHandle, std::owner_less<WebsocketConnectionHandle>> _open;
    std::map<std::int64_t, WebsocketConnectionHandle> _byId;
    bool _closed = false;
    std::uint32_t _nextFile = 1;
    std::map<WebsocketConnectionHandle, Waiting, std::owner_less<WebsocketConnectionHandle>> _waiting;
    std::uint64_t _rounds = 0;
    WebsocketLimits _limits;
    LoggingComponent* _log;
};

} // namespace ZK
