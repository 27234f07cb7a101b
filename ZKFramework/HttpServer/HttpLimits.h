#pragma once

#include <chrono>
#include <cstddef>

namespace ZK {

// What one HTTP client can make the server hold, and for how long. Every
// limit has its default here; tests shorten them.
struct HttpLimits {
    // Request line and headers: real clients send a few KiB.
    static constexpr std::size_t DefaultMaxHeadBytes = 64 * 1024;
    // The handler tree takes a body as one string in memory.
    static constexpr std::size_t DefaultMaxBodyBytes = 16 * 1024 * 1024;
    // A client that connects must have sent its head by then.
    static constexpr std::chrono::milliseconds DefaultHeadTimeout{10000};
    // A body must arrive at BodyProgressBytes per this time at least.
    static constexpr std::chrono::milliseconds DefaultBodyTimeout{10000};
    static constexpr std::size_t BodyProgressBytes = 64 * 1024;
    // A reply that the client does not read for this long is given up.
    static constexpr std::chrono::milliseconds DefaultWriteTimeout{30000};
    // After a refusal the rest of the request is read and dropped for at
    // most this long, so that the client sees the answer instead of a reset.
    static constexpr std::chrono::milliseconds DefaultLingerTime{2000};
    // Open connections at most, whatever the descriptor limit allows: each
    // holds about 10 KiB while it reads.
    static constexpr std::size_t MaxConnectionsCeiling = 10000;

    std::size_t maxHeadBytes = DefaultMaxHeadBytes;
    std::size_t maxBodyBytes = DefaultMaxBodyBytes;
    std::chrono::milliseconds headTimeout = DefaultHeadTimeout;
    std::chrono::milliseconds bodyTimeout = DefaultBodyTimeout;
    std::chrono::milliseconds writeTimeout = DefaultWriteTimeout;
    std::chrono::milliseconds lingerTime = DefaultLingerTime;
    // 0: three quarters of the descriptor limit (the rest stays for files,
    // the other transports and the jobs), at most MaxConnectionsCeiling.
    std::size_t maxConnections = 0;
};

} // namespace ZK
