/*
 * Runs a websocketpp client on its own I/O thread and turns the library's callbacks into a shared
 * State that the test-facing calls wait on. The constructor installs handlers that record the
 * phase, the remote close code and each incoming message under one mutex, then notify a condition
 * variable. connect, receive and waitClosed block on that variable with a time bound. Only one
 * connection handle is kept, so each connect replaces the previous target of send and close.
 */
#include "WsTestClient.h"

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include <chrono>

namespace ZK::Test {

namespace {
typedef websocketpp::client<websocketpp::config::asio_client> Client;
// Phase goes from Idle to Connecting in connect, then to Open or Failed from the handlers, and to
// Ended once the close handler runs.
enum class Phase { Idle, Connecting, Open, Failed, Ended };
} // namespace

// phase, closeCode and received are read and written only under mutex, and changed is notified
// after each phase change and each queued message.
struct WsTestClient::State {
    Client client;
    websocketpp::connection_hdl handle;
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::Idle;
    int closeCode = 0;
    std::deque<Message> received;

    void set(Phase next) {
        std::lock_guard<std::mutex> lock(mutex);
        phase = next;
        changed.notify_all();
    }
    // The predicate is checked under the lock, and its last value is returned, so false means the
    // timeout passed with the predicate still false.
    template <typename Predicate> bool waitFor(int timeoutMs, Predicate ready) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
};

WsTestClient::WsTestClient() : _state(std::make_unique<State>()) {
    Client& client = _state->client;
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);
    client.init_asio();
    // Without perpetual mode run() would return at once, because no connection is pending yet, and
    // the I/O thread would end.
    client.start_perpetual();
    // The handlers capture a raw pointer; it stays valid because the destructor joins the I/O
    // thread before _state is destroyed.
    State* state = _state.get();
    client.set_open_handler([state](websocketpp::connection_hdl) { state->set(Phase::Open); });
    client.set_fail_handler([state](websocketpp::connection_hdl) { state->set(Phase::Failed); });
    client.set_close_handler([state](websocketpp::connection_hdl handle) {
        // The code is stored before the phase becomes Ended, so a waiter woken by waitClosed
        // already sees it.
        const int code = state->client.get_con_from_hdl(handle)->get_remote_close_code();
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->closeCode = code;
        }
        state->set(Phase::Ended);
    });
    // binary is true only for the binary opcode; text frames are queued with binary false.
    client.set_message_handler([state](websocketpp::connection_hdl, Client::message_ptr message) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->received.push_back(
            {message->get_payload(), message->get_opcode() == websocketpp::frame::opcode::binary});
        state->changed.notify_all();
    });
    // The thread starts after every handler is set, so no event arrives without its handler.
    _thread = std::thread([state] { state->client.run(); });
}

// close() runs first so an open connection gets a closing handshake; stop_perpetual and stop then
// let run() return so join can finish.
WsTestClient::~WsTestClient() {
    close();
    _state->client.stop_perpetual();
    _state->client.stop();
    _thread.join();
}

bool WsTestClient::connect(int port, const std::string& origin) {
    websocketpp::lib::error_code error;
    Client::connection_ptr connection =
        _state->client.get_connection("ws://127.0.0.1:" + std::to_string(port) + "/", error);
    if (error)
        return false;
    if (!origin.empty())
        connection->replace_header("Origin", origin);
    _state->handle = connection->get_handle();
    _state->set(Phase::Connecting);
    _state->client.connect(connection);
    State* state = _state.get();
    // Ten-second bound; if it passes, phase is still Connecting and connect returns false.
    _state->waitFor(10000, [state] { return state->phase != Phase::Connecting; });
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->phase == Phase::Open;
}

void WsTestClient::send(const std::string& text) {
    websocketpp::lib::error_code ignored;
    // Any send error is dropped, so a failed send is not reported to the caller.
    _state->client.send(_state->handle, text, websocketpp::frame::opcode::text, ignored);
}

bool WsTestClient::receive(Message& message, int timeoutMs) {
    State* state = _state.get();
    if (!_state->waitFor(timeoutMs, [state] { return !state->received.empty(); }))
        return false;
    std::lock_guard<std::mutex> lock(_state->mutex);
    // Messages come out in the order the handler queued them.
    message = _state->received.front();
    _state->received.pop_front();
    return true;
}

void WsTestClient::close() {
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        // Only an Open connection is closed; in every other phase the call returns at once, so
        // repeated calls and the destructor's call do nothing more.
        if (_state->phase != Phase::Open)
            return;
    }
    websocketpp::lib::error_code ignored;
    _state->client.close(_state->handle, websocketpp::close::status::normal, "", ignored);
    // The wait's result is ignored, so close returns after the default 5000 ms even if the
    // connection never ends.
    waitClosed();
}

bool WsTestClient::waitClosed(int timeoutMs) {
    State* state = _state.get();
    return _state->waitFor(timeoutMs, [state] { return state->phase == Phase::Ended; });
}

int WsTestClient::closeCode() {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->closeCode;
}

} // namespace ZK::Test
