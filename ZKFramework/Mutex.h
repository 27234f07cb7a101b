#pragma once

#include <mutex>

namespace ZK {

// The system's recursive lock. It is only ever held through a ScopedLock, so
// it is released at the end of the block, also when an exception passes.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Holds a Mutex for the scope it lives in.
    class ScopedLock {
    public:
        // Locks mutex; the destructor unlocks it.
        explicit ScopedLock(Mutex& mutex) : _lock(mutex._mutex) {}
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

    private:
        friend class CondVar;
        std::unique_lock<std::recursive_mutex> _lock;
    };

private:
    std::recursive_mutex _mutex;
};

} // namespace ZK
