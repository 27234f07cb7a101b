#pragma once

#include <chrono>
#include <cstddef>

namespace ZK {

// What one client of the IPC socket can make the server hold, and for how
// long. The message sizes are fixed by the protocol; the rest has its
// default here, and tests shorten it.
struct PipeLimits {
    // A client that sends no request for this long after connecting or
    // after its last reply gives its slot up: after a lone header it gets a
    // header-only 400 first, otherwise it is closed.
    static constexpr std::chrono::milliseconds DefaultIdleTimeout{30000};
    // Requests and replies longer than this are logged by their size only.
    static constexpr std::size_t LoggedMessageBytes = 4096;

    std::chrono::milliseconds idleTimeout = DefaultIdleTimeout;
};

} // namespace ZK
