#pragma once

#include <condition_variable>
#include <mutex>

namespace ZK {

// Lets a server's I/O handlers in while the server runs, and lets stop wait
// until none is inside: once close returns no handler runs the server's code
// again, even though the I/O thread goes on (for a transport it lends to).
// Handlers that come later find the gate closed and return at once.
class HandlerGate {
public:
    // A handler's stay inside; false (and nothing to leave) when closed.
    class Pass {
    public:
        explicit Pass(HandlerGate& gate) : _gate(gate), _entered(gate.enter()) {}
        ~Pass() {
            if (_entered)
                _gate.leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return _entered; }

    private:
        HandlerGate& _gate;
        bool _entered;
    };

    void open();
    // Refuses new handlers and waits for the ones inside to leave. Not to be
    // called from a handler (it would wait for itself).
    void close();

private:
    bool enter();
    void leave();

    std::mutex _mutex;
    std::condition_variable _left;
    bool _open = false;
    int _inside = 0;
};

} // namespace ZK
