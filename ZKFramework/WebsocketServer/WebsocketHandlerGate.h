#pragma once

#include <condition_variable>
#include <mutex>

namespace ZK {

// Lets the WebSocket server stop while an I/O service that it does not own
// (the HTTP server's) keeps running. Every handler of the server passes the
// gate before it touches the server; close refuses later passes and waits
// until the handlers inside have left, so once it returns no handler of the
// server runs or will run, though the service goes on. Handlers that come
// later find the gate closed and return at once.
class WebsocketHandlerGate {
public:
    // Held while a handler runs; false when the gate is closed.
    class Pass {
    public:
        explicit Pass(WebsocketHandlerGate& gate) : _gate(gate), _entered(gate.enter()) {}
        ~Pass() {
            if (_entered)
                _gate.leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return _entered; }

    private:
        WebsocketHandlerGate& _gate;
        bool _entered;
    };

    void open();
    // Not to be called from a handler (it would wait for itself).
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
