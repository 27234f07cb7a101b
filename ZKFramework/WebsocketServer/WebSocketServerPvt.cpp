#include "WebsocketServer/WebSocketServerPvt.h"

#include "Assert.h"
#include "Logging/Logger.h"
#include "Transport/LoopbackGuard.h"
#include "WebsocketServer/WebsocketServer.h"
#include "WebsocketServer/WebsocketServerRequest.h"
#include "WebsocketServer/WebsocketWriterEx.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ZK {

using boost::asio::ip::tcp;

namespace {

const char* const ReplyMethod = "zkf.ws.reply";
// Connections, open or in their opening handshake, one server holds at most;
// further ones are closed as soon as they are accepted.
const int MaxConnections = 256;
// A failed accept (typically: no file descriptor left) fails again at once
// while the connection waits in the backlog.
const std::chrono::milliseconds AcceptRetryDelay(100);

WebsocketConnectionPtr connectionOf(const websocketpp::connection_hdl& handle) {
    return std::static_pointer_cast<WebsocketEndpoint::connection_type>(handle.lock());
}

// Runs a task once, on the service's thread while it runs, else (stopped
// before or while waiting) on the caller's, and returns when it has run.
void runOnServiceAndWait(boost::asio::io_service& service, std::function<void()> task) {
    struct State {
        std::atomic<bool> claimed{false};
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    auto runOnce = [state, task] {
        if (state->claimed.exchange(true))
            return;
        task();
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->ran.notify_all();
    };
    if (!service.stopped())
        boost::asio::post(service, runOnce);
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->done) {
        if (service.stopped() && !state->claimed) {
            lock.unlock();
            runOnce();
            lock.lock();
            continue;
        }
        state->ran.wait_for(lock, std::chrono::milliseconds(50));
    }
}

} // namespace

WebSocketServerPvt::WebSocketServerPvt(WebsocketServer* parent, bool loopbackOnly)
    : _parent(parent), _loopbackOnly(loopbackOnly), _log(Logger::getInstance().getComponent("WSSVR")),
      _connections(std::make_shared<WebsocketConnections>(_log)) {}

WebSocketServerPvt::~WebSocketServerPvt() {
    Logger::getInstance().releaseComponent("WSSVR");
}

void WebSocketServerPvt::startAccepting(boost::asio::io_service& service) {
    _gate = std::make_shared<HandlerGate>();
    _connections->reopen();
    _liveConnections = 0;
    makeEndpoint(service);
    // Accepting starts on the I/O thread, which owns the socket from here on.
    std::shared_ptr<HandlerGate> gate = _gate;
    boost::asio::post(service, [this, gate] {
        HandlerGate::Pass pass = gate->enter();
        if (pass)
            startAccept();
    });
}

int WebSocketServerPvt::bind(boost::asio::io_service& service, int port) {
    namespace ip = boost::asio::ip;
    const tcp::endpoint local(_loopbackOnly ? ip::make_address("127.0.0.1")
                                            : ip::address(ip::address_v6::any()),
                              static_cast<unsigned short>(port));
    auto acceptor = std::make_shared<tcp::acceptor>(service);
    boost::system::error_code error;
    acceptor->open(local.protocol(), error);
    if (!error)
        acceptor->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor->bind(local, error);
    if (!error)
        acceptor->listen(boost::asio::socket_base::max_listen_connections, error);
    tcp::endpoint bound;
    if (!error)
        bound = acceptor->local_endpoint(error);
    if (error) {
        _log->error("WebSocket server could not listen on port ", port, ": ", error.message());
        return 0;
    }
    _acceptor = acceptor;
    _acceptRetry = std::make_shared<boost::asio::steady_timer>(service);
    _port = bound.port();
    return _port;
}

template <typename... Args>
std::function<void(Args...)> WebSocketServerPvt::gated(void (WebSocketServerPvt::*handler)(Args...)) {
    std::shared_ptr<HandlerGate> gate = _gate;
    return [this, gate, handler](Args... args) {
        HandlerGate::Pass pass = gate->enter();
        if (pass)
            (this->*handler)(args...);
    };
}

// A fresh endpoint per run, on this run's service. Connections of an earlier
// run that still finish their closing handshake on a lent service use
// nothing of the endpoint they came from: its loggers are shared with them
// and its handlers are gated.
void WebSocketServerPvt::makeEndpoint(boost::asio::io_service& service) {
    _endpoint = std::make_unique<WebsocketEndpoint>();
    _endpoint->clear_access_channels(websocketpp::log::alevel::all);
    _endpoint->clear_error_channels(websocketpp::log::elevel::all);
    _endpoint->init_asio(&service);
    std::shared_ptr<HandlerGate> gate = _gate;
    _endpoint->set_validate_handler([this, gate](Handle handle) {
        HandlerGate::Pass pass = gate->enter();
        return pass && onValidate(handle);
    });
    _endpoint->set_open_handler(gated(&WebSocketServerPvt::onOpen));
    _endpoint->set_close_handler(gated(&WebSocketServerPvt::onClose));
    _endpoint->set_message_handler(gated(&WebSocketServerPvt::onMessage));
}

void WebSocketServerPvt::startAccept() {
    WebsocketConnectionPtr connection = _endpoint->get_connection();
    std::shared_ptr<HandlerGate> gate = _gate;
    // The acceptor stays alive until its last accept has completed.
    std::shared_ptr<tcp::acceptor> acceptor = _acceptor;
    acceptor->async_accept(connection->get_raw_socket(),
                           [this, gate, acceptor, connection](const boost::system::error_code& error) {
                               HandlerGate::Pass pass = gate->enter();
                               if (pass)
                                   onAccepted(connection, error);
                           });
}

void WebSocketServerPvt::onAccepted(const WebsocketConnectionPtr& connection,
                                    const boost::system::error_code& error) {
    if (error) {
        if (error != boost::asio::error::operation_aborted) {
            _log->warning("Accepting a connection failed: ", error.message());
            retryAcceptLater();
        }
        return;
    }
    if (_liveConnections >= MaxConnections) {
        _log->warning("Refused a connection: ", MaxConnections, " connections are open");
        boost::system::error_code ignored;
        connection->get_raw_socket().close(ignored);
    } else {
        ++_liveConnections;
        std::shared_ptr<HandlerGate> gate = _gate;
        // Called once per connection, whether its handshake failed or it
        // opened and closed again.
        connection->set_termination_handler([this, gate](const WebsocketConnectionPtr&) {
            HandlerGate::Pass pass = gate->enter();
            if (pass)
                --_liveConnections;
        });
        connection->start();
    }
    startAccept();
}

void WebSocketServerPvt::retryAcceptLater() {
    std::shared_ptr<HandlerGate> gate = _gate;
    _acceptRetry->expires_after(AcceptRetryDelay);
    _acceptRetry->async_wait([this, gate](const boost::system::error_code& error) {
        HandlerGate::Pass pass = gate->enter();
        if (pass && !error)
            startAccept();
    });
}

bool WebSocketServerPvt::onValidate(Handle handle) {
    WebsocketConnectionPtr connection = connectionOf(handle);
    const std::string host = connection->get_request_header("Host");
    // Protocol versions 7 and 8 name the page's origin in their own header.
    std::string origin = connection->get_request_header("Origin");
    if (origin.empty())
        origin = connection->get_request_header("Sec-WebSocket-Origin");
    if (!LoopbackGuard::isLoopbackHost(host, _port) ||
        !(origin.empty() || LoopbackGuard::isOwnOrigin(origin, _originPort))) {
        _log->warning("Refused a connection with Host \"", host, "\" and Origin \"", origin, "\"");
        connection->set_status(websocketpp::http::status_code::forbidden);
        return false;
    }
    if (_handshakeCheck && !_handshakeCheck(connection->get_resource())) {
        _log->warning("Refused a connection that the server's handshake check declined");
        connection->set_status(websocketpp::http::status_code::unauthorized);
        return false;
    }
    return true;
}

void WebSocketServerPvt::onOpen(Handle handle) {
    _connections->add(handle);
}

void WebSocketServerPvt::onClose(Handle handle) {
    WebsocketConnectionPtr connection = connectionOf(handle);
    _connections->remove(handle, connection ? connection->websocketId : -1);
}

void WebSocketServerPvt::onMessage(Handle handle, const WebsocketEndpoint::message_ptr& message) {
    if (!ZK_VERIFY(_parent != NULL))
        return;
    RefPtr<WebsocketServerRequest> request =
        WebsocketServerRequest::parse(message->get_payload(), _parent->getBaseUrl());
    if (!request.isValid())
        return;
    if (request->isAttach()) {
        WebsocketConnectionPtr connection = connectionOf(handle);
        if (!connection)
            return;
        const std::int64_t previous = connection->websocketId;
        connection->websocketId = request->getWebsocketId();
        connection->client = request->getClient();
        _connections->attach(handle, previous, connection->websocketId);
        return;
    }
    RefPtr<WebsocketWriterEx> writer(new WebsocketWriterEx(_connections, handle));
    writer->setTag(request->getTag());
    writer->setMethod(ReplyMethod);
    request->setWriter(writer);
    try {
        _parent->dispatch(request);
    } catch (const std::exception& error) {
        // The I/O thread serves every other connection (and HTTP): it must
        // not end here.
        _log->error("Request ", request->getUrl().toString(), " failed: ", error.what());
    }
}

void WebSocketServerPvt::stop(boost::asio::io_service& service) {
    if (!_gate)
        return;
    _gate->close(true);
    _gate.reset();
    std::shared_ptr<tcp::acceptor> acceptor = std::move(_acceptor);
    std::shared_ptr<boost::asio::steady_timer> acceptRetry = std::move(_acceptRetry);
    std::shared_ptr<WebsocketConnections> connections = _connections;
    // The sockets belong to the I/O thread: close them there.
    runOnServiceAndWait(service, [acceptor, acceptRetry, connections] {
        boost::system::error_code ignored;
        acceptRetry->cancel();
        acceptor->close(ignored);
        connections->closeAll();
    });
}

} // namespace ZK
