#pragma once

#include <string>

namespace ZK::detail {

// The pool and strand the calling thread currently works for. One per thread,
// created on first use and deleted when the thread ends; only its own thread
// touches it.
class JobThreadIdentifier {
public:
    virtual ~JobThreadIdentifier() = default;
    virtual void setPoolName(const std::string& name) { _poolName = name; }
    virtual void setStrandName(const std::string& name) { _strandName = name; }
    // Set on every run and finish step: assigned in place, so switching names
    // reuses the string's storage instead of building a temporary.
    void setStrandName(const char* name) {
        if (name)
            _strandName.assign(name);
        else
            _strandName.clear();
    }
    virtual const std::string& getPoolName() { return _poolName; }
    virtual const std::string& getStrandName() { return _strandName; }
    // The worker's full name, "JobSystem_" pool "_" number. The kernel keeps
    // only 15 bytes of a thread name, so the system's thread list shows a
    // short form instead (see JobPool::threadMain).
    void setThreadName(const std::string& name) { _threadName = name; }
    const std::string& getThreadName() const { return _threadName; }

    // The calling thread's identifier; never null.
    static JobThreadIdentifier* current();

private:
    std::string _poolName;
    std::string _strandName;
    std::string _threadName;
};

} // namespace ZK::detail
