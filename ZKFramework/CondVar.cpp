/*
 * Each notify sets the flag under the mutex before it wakes anyone, so a wait that starts later
 * still returns at once; only reset clears the flag, and waking never does.
 */
#include <ZKFramework/CondVar.h>

#include <chrono>

namespace ZK {

void CondVar::notifyOne() {
    Mutex::ScopedLock lock(_mutex);
    _signalled = true;
    _condition.notify_one();
}

void CondVar::notifyAll() {
    Mutex::ScopedLock lock(_mutex);
    _signalled = true;
    _condition.notify_all();
}

void CondVar::reset() {
    Mutex::ScopedLock lock(_mutex);
    _signalled = false;
}

bool CondVar::isSignalled() {
    Mutex::ScopedLock lock(_mutex);
    return _signalled;
}

void CondVar::wait() {
    Mutex::ScopedLock lock(_mutex);
    _condition.wait(lock._lock, [this] { return _signalled; });
}

// This returns the predicate's last value, so a notify that lands just as the timeout runs out
// still gives true.
bool CondVar::waitFor(std::uint32_t timeoutMS) {
    Mutex::ScopedLock lock(_mutex);
    return _condition.wait_for(lock._lock, std::chrono::milliseconds(timeoutMS),
                               [this] { return _signalled; });
}

} // namespace ZK
