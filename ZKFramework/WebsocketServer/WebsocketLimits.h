#pragma once

#include <chrono>
#include <cstddef>

namespace ZK {

// What one WebSocket client can make the server hold, and for how long.
// Every limit has its default here; tests shorten them.
struct WebsocketLimits {
    // One incoming message; a larger one closes its connection (1009).
    static constexpr std::size_t DefaultMaxMessageBytes = 32000000;
    // Bytes queued for one connection; a message that finds more waiting
    // closes the connection (1008 "Not reading").
    static constexpr std::size_t DefaultMaxQueuedBytes = 16 * 1024 * 1024;
    // A file goes out only while less than this is queued for its
    // connection; above it the sender waits for the client to read.
    static constexpr std::size_t DefaultQueueMark = 1024 * 1024;
    // Bytes of a file sent as one binary message.
    static constexpr std::size_t DefaultFileChunkBytes = 64 * 1024;
    // A sender waiting for the queue to drain gives up after the client has
    // read nothing for this long, and closes the connection as one that
    // stopped reading.
    static constexpr std::chrono::milliseconds DefaultStallTimeout{30000};
    // Connections whose opening handshake is complete. Only these count:
    // a socket that never completes its handshake holds none of them.
    static constexpr std::size_t DefaultMaxConnections = 256;
    // Connections still in their opening handshake; a new one beyond it
    // closes the oldest of them, so that silent sockets cannot keep a real
    // client out.
    static constexpr std::size_t DefaultMaxHandshakes = 64;
    // The opening handshake must be complete by then.
    static constexpr std::chrono::milliseconds DefaultHandshakeTimeout{5000};
    // When the server stops on a service of its own, the closing frames get
    // this long to go out before the service ends.
    static constexpr std::chrono::milliseconds DefaultStopGrace{1000};

    std::size_t maxMessageBytes = DefaultMaxMessageBytes;
    std::size_t maxQueuedBytes = DefaultMaxQueuedBytes;
    std::size_t queueMark = DefaultQueueMark;
    std::size_t fileChunkBytes = DefaultFileChunkBytes;
    std::chrono::milliseconds stallTimeout = DefaultStallTimeout;
    std::size_t maxConnections = DefaultMaxConnections;
    std::size_t maxHandshakes = DefaultMaxHandshakes;
    std::chrono::milliseconds handshakeTimeout = DefaultHandshakeTimeout;
    std::chrono::milliseconds stopGrace = DefaultStopGrace;
};

} // namespace ZK
