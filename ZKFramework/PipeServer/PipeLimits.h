#pragma once

#include <chrono>
#include <cstddef>

namespace ZK {

// What one client of the IPC socket can make the server hold, and for how
// long. The message sizes are fixed by the protocol; the rest has its
// default here, and tests shorten it.
struct PipeLimits {
    // A client that sent a lone header and no request for this long gets a
    // header-only 400.
    static constexpr std::chrono::milliseconds DefaultHeaderTimeout{30000};
    // A client that sends nothing keeps its slot while a slot is free. When
    // every slot is taken and another client waits, the one idle the
    // longest (since it connected or got its last reply) is closed to make
    // room, once it has been idle at least this long.
    static constexpr std::chrono::milliseconds DefaultLeastIdleToMakeRoom{5000};
    // Requests and replies longer than this are logged by their size only.
    static constexpr std::size_t LoggedMessageBytes = 4096;

    std::chrono::milliseconds headerTimeout = DefaultHeaderTimeout;
    std::chrono::milliseconds leastIdleToMakeRoom = DefaultLeastIdleToMakeRoom;
};

} // namespace ZK
