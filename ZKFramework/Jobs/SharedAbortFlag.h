#pragma once

#include <ZKFramework/Mutex.h>

namespace ZK {

// An abort flag that a group of jobs can share: once any holder sets it,
// every job sharing it counts as aborted.
class SharedAbortFlag {
public:
    SharedAbortFlag() = default;
    SharedAbortFlag(const SharedAbortFlag&) = delete;
    SharedAbortFlag& operator=(const SharedAbortFlag&) = delete;

    // Sets (or clears) the flag.
    void set(bool value = true) {
        Mutex::ScopedLock lock(_lock);
        _value = value;
    }
    // Whether the flag is set.
    bool isSet() {
        Mutex::ScopedLock lock(_lock);
        return _value;
    }

private:
    Mutex _lock;
    bool _value = false;
};

} // namespace ZK
