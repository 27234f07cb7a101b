#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

namespace ZK {

// Lets a warning that outside clients can cause at will be written at most
// once per interval, and counts the ones left out meanwhile. Thread-safe.
class WarningThrottle {
public:
    explicit WarningThrottle(std::chrono::steady_clock::duration interval) : _interval(interval) {}

    // True when the warning is to be written now; leftOut is then the number
    // of warnings not written since the last one that was.
    bool admit(std::size_t& leftOut);

private:
    std::mutex _lock;
    const std::chrono::steady_clock::duration _interval;
    std::chrono::steady_clock::time_point _lastWritten{};
    bool _written = false;
    std::size_t _leftOut = 0;
};

} // namespace ZK
