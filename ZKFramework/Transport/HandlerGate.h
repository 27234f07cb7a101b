#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ZK {

// Lets a server stop while an I/O service that it does not own keeps running
// its handlers. Every handler of the server passes the gate before it
// touches the server and holds the pass until it is done; close refuses
// every later pass and waits until the passes held have been given back. A
// handler that finds the gate closed returns at once, so once close has
// returned no handler of the server runs or will run, and the server may go.
class HandlerGate {
public:
    // Held while a handler runs; false when the gate is closed.
    class Pass {
    public:
        explicit Pass(HandlerGate* gate) : _gate(gate) {}
        Pass(Pass&& other) noexcept : _gate(other._gate) { other._gate = nullptr; }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass& operator=(Pass&&) = delete;
        ~Pass();
        explicit operator bool() const { return _gate != nullptr; }

    private:
        HandlerGate* _gate;
    };

    Pass enter();
    // Refuses every later pass; with waitForHandlers, also waits until the
    // passes held have been given back. A thread that holds a pass itself
    // (a handler stopping its own server) must not wait.
    void close(bool waitForHandlers);
    bool isClosed();

private:
    void leave();

    std::mutex _lock;
    std::condition_variable _left;
    std::size_t _inside = 0;
    bool _closed = false;
};

} // namespace ZK
