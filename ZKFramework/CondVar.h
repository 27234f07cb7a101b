#pragma once

#include <ZKFramework/Mutex.h>

#include <condition_variable>
#include <cstdint>

namespace ZK {

// A condition variable with a signalled flag: notifying sets the flag and wakes
// waiters; a wait returns at once while the flag is set, until reset clears it.
class CondVar {
public:
    // Sets the flag and wakes one waiter.
    void notifyOne();
    // Sets the flag and wakes every waiter.
    void notifyAll();
    // Clears the flag.
    void reset();
    // Whether the flag is set.
    bool isSignalled();

    // Waits until signalled.
    void wait();
    // Waits at most timeoutMS milliseconds; true when signalled.
    bool waitFor(std::uint32_t timeoutMS);

private:
    Mutex _mutex;
    std::condition_variable_any _condition;
    bool _signalled = false;
};

} // namespace ZK
