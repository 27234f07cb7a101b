#pragma once

#include <chrono>
#include <cstddef>

namespace ZK {

// The bounds of a pool of blocking work (file-system and desktop-service
// calls that may hang on a mount or a bus).
struct BlockingWorkLimits {
    // Workers. When every one is stuck past its deadline, new work is
    // refused at once.
    unsigned threads = 4;
    // Work not finished this long after it was submitted is given up on:
    // its caller is answered, the worker is left to finish. Zero: no
    // deadline (long work such as copies, stopped by aborting it).
    std::chrono::milliseconds deadline{10000};
    // Work waiting for a worker; beyond it, new work is refused.
    std::size_t queued = 1024;
    // How long a stop waits for running work before leaving it behind.
    std::chrono::milliseconds stopGrace{1500};
};

} // namespace ZK
