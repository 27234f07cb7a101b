#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ZK::Test {

// A real WebSocket client (the library's own client on its own I/O thread)
// that queues what it receives, for tests to wait on with a time bound.
class WsTestClient {
public:
    struct Message {
        std::string payload;
        bool binary = false;
    };

    WsTestClient();
    ~WsTestClient();
    WsTestClient(const WsTestClient&) = delete;
    WsTestClient& operator=(const WsTestClient&) = delete;

    // Connects to ws://127.0.0.1:port/ and waits for the handshake; true
    // when the connection opened. origin, when not empty, is sent.
    bool connect(int port, const std::string& origin = "");
    void send(const std::string& text);
    // The next message, waiting at most timeoutMs; false when none came.
    bool receive(Message& message, int timeoutMs = 5000);
    // Starts the closing handshake and waits until the connection ended.
    void close();
    // Waits until the server ended the connection; false after timeoutMs.
    bool waitClosed(int timeoutMs = 5000);
    // The code of the closing frame the server sent (1006 when the
    // connection ended without one); 0 while it has not ended.
    int closeCode();

private:
    struct State;
    std::unique_ptr<State> _state;
    std::thread _thread;
};

} // namespace ZK::Test
