/*
 * Counts the handlers inside under one mutex; close waits on the condition variable until leave
 * brings that count to zero.
 */
#include "WebsocketServer/WebsocketHandlerGate.h"

namespace ZK {

void WebsocketHandlerGate::open() {
    std::lock_guard<std::mutex> lock(_mutex);
    _open = true;
}

void WebsocketHandlerGate::close() {
    std::unique_lock<std::mutex> lock(_mutex);
    _open = false;
    // The predicate guards against spurious wakeups; with _open false, enter adds nobody, so the
    // count only falls.
    _left.wait(lock, [this] { return _inside == 0; });
}

bool WebsocketHandlerGate::enter() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_open)
        return false;
    ++_inside;
    return true;
}

void WebsocketHandlerGate::leave() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (--_inside == 0)
        _left.notify_all();
}

} // namespace ZK
