/*
 * Counts the handlers inside under one mutex: enter refuses once closed, each Pass destructor
 * leaves, and close can wait until the count falls to zero.
 */
#include <ZKFramework/Transport/HandlerGate.h>

namespace ZK {

HandlerGate::Pass::~Pass() {
    if (_gate)
        _gate->leave();
}

HandlerGate::Pass HandlerGate::enter() {
    std::lock_guard<std::mutex> lock(_lock);
    if (_closed)
        return Pass(nullptr);
    ++_inside;
    return Pass(this);
}

void HandlerGate::leave() {
    std::lock_guard<std::mutex> lock(_lock);
    // Only the last to leave wakes close, whose wait ends at zero.
    if (--_inside == 0)
        _left.notify_all();
}

void HandlerGate::close(bool waitForHandlers) {
    std::unique_lock<std::mutex> lock(_lock);
    _closed = true;
    if (waitForHandlers)
        _left.wait(lock, [this] { return _inside == 0; });
}

bool HandlerGate::isClosed() {
    std::lock_guard<std::mutex> lock(_lock);
    return _closed;
}

} // namespace ZK
