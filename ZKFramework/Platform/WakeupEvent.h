#pragma once

namespace ZK::Platform {

// A counter that another thread raises to wake a thread waiting on its
// descriptor (an eventfd). Raising it several times before the waiter clears
// it wakes the waiter once.
class WakeupEvent {
public:
    // Throws std::system_error when no descriptor is left.
    WakeupEvent();
    ~WakeupEvent();
    WakeupEvent(const WakeupEvent&) = delete;
    WakeupEvent& operator=(const WakeupEvent&) = delete;

    // Makes the descriptor readable; callable from any thread.
    void signal();
    // Makes it unreadable again.
    void clear();
    // Readable while the event is raised.
    int descriptor() const { return _descriptor; }

private:
    int _descriptor;
};

} // namespace ZK::Platform
