/*
 * Decides under one lock whether a warning may be written now, and counts the refused ones until
 * the next warning that is written reports them.
 */
#include <ZKFramework/Transport/WarningThrottle.h>

namespace ZK {

bool WarningThrottle::admit(std::size_t& leftOut) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(_lock);
    if (_written && now - _lastWritten < _interval) {
        ++_leftOut;
        return false;
    }
    _written = true;
    _lastWritten = now;
    leftOut = _leftOut;
    _leftOut = 0;
    return true;
}

} // namespace ZK
