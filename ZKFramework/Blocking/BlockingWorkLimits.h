#pragma once

#include <chrono>
#include <cstddef>

namespace ZK {

// The bounds of a pool of blocking work (file-system and desktop-service
// calls that may hang on a mount or a bus).
struct BlockingWorkLimits {
    // Workers that take work.
    unsigned threads = 4;
    // Work not finished this long after it was submitted is given up on:
    // its caller is answered and its abort flag raised, so it stops at its
    // next call. Zero: no deadline (long work such as copies, stopped by
    // aborting it).
    std::chrono::milliseconds deadline{10000};
    // Work waiting for a worker; beyond it, new work is refused.
    std::size_t queued = 1024;
    // How long a stop waits for running work before leaving it behind.
    std::chrono::milliseconds stopGrace{1500};
    // A worker in one call this long (or still running work given up on)
    // no longer counts: another is started in its place.
    std::chrono::milliseconds replaceAfter{1000};
    // Workers that no longer count, at most; beyond them new work is
    // refused once no worker is left.
    unsigned stuckThreads = 32;
};

} // namespace ZK
