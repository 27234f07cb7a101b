#include <ZKFramework/WebsocketServer/WebSocketServerPvt.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Logging/QuotedForLog.h>
#include <ZKFramework/Transport/LoopbackGuard.h>
#include <ZKFramework/WebsocketServer/WebsocketServer.h>
#include <ZKFramework/WebsocketServer/WebsocketServerRequest.h>
#include <ZKFramework/WebsocketServer/WebsocketWriterEx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ZK {

using boost::asio::ip::tcp;

namespace {

const char* const ReplyMethod = "zkf.ws.reply";
// What an attach is answered with: the id taken, or refused.
const char* const AttachedMethod = "zkf.ws.attached";
const char* const AttachRefusedMethod = "zkf.ws.attach.refused";
// The pace of warnings that clients can cause at will.
const std::chrono::seconds WarningInterval(5);
// How often a stop looks whether the closing connections are done.
const std::chrono::milliseconds ClosingPollInterval(5);

WebsocketConnectionPtr connectionOf(const websocketpp::connection_hdl& handle) {
    return std::static_pointer_cast<WebsocketEndpoint::connection_type>(handle.lock());
}

// Runs a task once, on the service's thread while it runs, else (stopped
// before or while waiting) on the caller's, and returns when it has run. On
// the service's own thread it runs at once.
void runOnServiceAndWait(boost::asio::io_service& service, std::function<void()> task) {
    if (service.get_executor().running_in_this_thread()) {
        task();
        return;
    }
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

// Ends a connection still in its opening handshake, as its deadline would.
void endHandshake(const WebsocketConnectionHandle& handle) {
    if (WebsocketConnectionPtr connection = connectionOf(handle))
        connection->terminate(
            websocketpp::error::make_error_code(websocketpp::error::open_handshake_timeout));
}

void closeGoingAway(const WebsocketConnectionPtr& connection) {
    websocketpp::lib::error_code ignored;
    connection->close(websocketpp::close::status::going_away, "Server stopping", ignored);
}

} // namespace

WebSocketServerPvt::WebSocketServerPvt(WebsocketServer* parent)
    : _parent(parent), _log(Logger::getInstance().getComponent("WSSVR")),
      _connections(std::make_shared<WebsocketConnections>(_log)),
      _admission(_limits.maxConnections, _limits.maxHandshakes), _refusals(WarningInterval) {}

WebSocketServerPvt::~WebSocketServerPvt() {
    Logger::getInstance().releaseComponent("WSSVR");
}

void WebSocketServerPvt::setLimits(const WebsocketLimits& limits) {
    _limits = limits;
}

void WebSocketServerPvt::startAccepting(boost::asio::io_service& service,
                                        const std::shared_ptr<HandlerGate>& gate) {
    _gate = gate;
    _connections->setLimits(_limits);
    _connections->reopen();
    _admission = WebsocketAdmission(_limits.maxConnections, _limits.maxHandshakes);
    makeEndpoint(service);
    // Accepting runs on the I/O thread, which owns the socket from here on.
    _listener.startAccepting(
        gate, [this](int descriptor, const tcp& protocol) { return onAccepted(descriptor, protocol); },
        [this](const boost::system::error_code& error) {
            _log->warning("Accepting a connection failed: ", error.message());
        });
}

int WebSocketServerPvt::bind(boost::asio::io_service& service, int port) {
    boost::system::error_code error;
    if (!_listener.listen(service, port, error)) {
        _log->error("WebSocket server could not listen on port ", port, " (", _listener.failure(), ")");
        return 0;
    }
    _port = _listener.port();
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
    _endpoint->set_open_handshake_timeout(static_cast<long>(_limits.handshakeTimeout.count()));
    _endpoint->set_max_message_size(_limits.maxMessageBytes);
    std::shared_ptr<HandlerGate> gate = _gate;
    _endpoint->set_validate_handler([this, gate](Handle handle) {
        HandlerGate::Pass pass = gate->enter();
        return pass && onValidate(handle);
    });
    // A connection that passed its checks just before a stop closed the gate
    // opens after it: nobody else would ever close it.
    _endpoint->set_open_handler([this, gate](Handle handle) {
        HandlerGate::Pass pass = gate->enter();
        if (pass)
            onOpen(handle);
        else if (WebsocketConnectionPtr connection = connectionOf(handle))
            closeGoingAway(connection);
    });
    _endpoint->set_close_handler(gated(&WebSocketServerPvt::onClose));
    _endpoint->set_message_handler(gated(&WebSocketServerPvt::onMessage));
}

bool WebSocketServerPvt::onAccepted(int descriptor, const tcp& protocol) {
    WebsocketConnectionPtr connection = _endpoint->get_connection();
    if (!connection)
        return false;
    boost::system::error_code error;
    connection->get_raw_socket().assign(protocol, descriptor, error);
    if (error) {
        _log->warning("Accepting a connection failed: ", error.message());
        return false;
    }
    admit(connection);
    return true;
}

void WebSocketServerPvt::admit(const WebsocketConnectionPtr& connection) {
    std::size_t leftOut = 0;
    WebsocketConnectionHandle pushedOut;
    if (!_admission.admit(connection, connection->ticket, pushedOut)) {
        if (_refusals.admit(leftOut))
            _log->warning("Refused a connection: ", _admission.openCount(), " connections are open (",
                          leftOut, " more refused or ended early since the last warning)");
        boost::system::error_code ignored;
        connection->get_raw_socket().close(ignored);
        return;
    }
    if (!pushedOut.expired()) {
        if (_refusals.admit(leftOut))
            _log->warning("Ended the oldest of ", _admission.handshakeCount(),
                          " unfinished opening handshakes to make room (", leftOut,
                          " more refused or ended early since the last warning)");
        endHandshake(pushedOut);
    }
    std::shared_ptr<HandlerGate> gate = _gate;
    // Called once per connection, whether its handshake failed or it opened
    // and closed again.
    connection->set_termination_handler([this, gate](const WebsocketConnectionPtr& ended) {
        HandlerGate::Pass pass = gate->enter();
        if (pass)
            _admission.end(ended->ticket);
    });
    connection->start();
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
    const WebsocketServer::Handshake handshake{connection->get_resource(), _port,
                                               [&connection](const std::string& name) {
                                                   return connection->get_request_header(name);
                                               }};
    if (_handshakeCheck && !_handshakeCheck(handshake)) {
        _log->warning("Refused a connection that the server's handshake check declined");
        connection->set_status(websocketpp::http::status_code::unauthorized);
        return false;
    }
    // Only now, with its handshake complete, does it take one of the open
    // connections.
    if (!_admission.open(connection->ticket)) {
        std::size_t leftOut = 0;
        if (_refusals.admit(leftOut))
            _log->warning("Refused a connection: ", _admission.openCount(), " connections are open (",
                          leftOut, " more refused or ended early since the last warning)");
        connection->set_status(websocketpp::http::status_code::service_unavailable);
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
    std::string reason;
    RefPtr<WebsocketServerRequest> request =
        WebsocketServerRequest::parse(message->get_payload(), _parent->getBaseUrl(), reason);
    if (!request.isValid()) {
        // Dropped without an answer, as the protocol has it; the log tells
        // the client's developer why.
        if (WebsocketConnectionPtr connection = connectionOf(handle))
            warnInvalidMessage(connection, reason);
        return;
    }
    // Every open connection passed the handshake check, when there is one.
    if (_handshakeCheck)
        request->setCallerTrust(ServerRequest::CallerTrust::HandshakeChecked);
    request->setConnection(reinterpret_cast<std::uintptr_t>(handle.lock().get()));
    if (request->isAttach()) {
        attach(handle, *request);
        return;
    }
    // Handlers learn which client asked (-1 before the connection attached).
    if (WebsocketConnectionPtr connection = connectionOf(handle))
        request->setWebsocketId(connection->websocketId);
    RefPtr<WebsocketWriterEx> writer(new WebsocketWriterEx(_connections, handle));
    writer->setTag(request->getTag());
    writer->setMethod(ReplyMethod);
    request->setWriter(writer);
    // The I/O thread serves every other connection (and HTTP): nothing a
    // handler throws may end it.
    try {
        _parent->dispatch(request);
    } catch (const std::exception& error) {
        _log->error("Request ", request->getUrl().toString(), " failed: ", error.what());
    } catch (...) {
        _log->error("Request ", request->getUrl().toString(), " failed: unknown exception");
    }
}

void WebSocketServerPvt::attach(Handle handle, const WebsocketServerRequest& request) {
    WebsocketConnectionPtr connection = connectionOf(handle);
    if (!connection)
        return;
    const std::int64_t wanted = request.getWebsocketId();
    const std::string idMember = "{\"websocketId\": " + std::to_string(wanted);
    // Events for an id go to the connection attached under it: an id the
    // server never handed out, or one another connection holds, would hand
    // someone else's events to this one.
    if ((_attachCheck && !_attachCheck(wanted)) ||
        !_connections->attach(handle, connection->websocketId, wanted)) {
        _connections->sendTo(WebsocketWriter::successEnvelope(
                                 AttachRefusedMethod, request.getTag(),
                                 idMember + ", \"error\": \"That client id is not free on this server\"}"),
                             handle, false);
        return;
    }
    connection->websocketId = wanted;
    connection->client = request.getClient();
    _connections->sendTo(WebsocketWriter::successEnvelope(AttachedMethod, request.getTag(), idMember + "}"),
                         handle, false);
}

void WebSocketServerPvt::warnInvalidMessage(const WebsocketConnectionPtr& connection,
                                            const std::string& reason) {
    if (!connection->invalidMessages)
        connection->invalidMessages = std::make_unique<WarningThrottle>(WarningInterval);
    std::size_t leftOut = 0;
    if (connection->invalidMessages->admit(leftOut))
        _log->warning("Dropped a message that is no request (", escapedForLog(reason),
                      ") from a connection of ", connection->get_remote_endpoint(), " (", leftOut,
                      " more from it since the last warning)");
}

std::vector<WebsocketConnectionHandle> WebSocketServerPvt::stop(boost::asio::io_service& service) {
    if (!_listener.isListening())
        return {};
    std::vector<WebsocketConnectionHandle> closing;
    // The sockets belong to the I/O thread: close them there. The gate is
    // closed, so no handler of ours runs meanwhile.
    runOnServiceAndWait(service, [this, &closing] {
        _listener.close();
        for (const WebsocketConnectionHandle& handshake : _admission.takeHandshakes())
            endHandshake(handshake);
        closing = _connections->closeAll();
    });
    return closing;
}

void WebSocketServerPvt::waitUntilClosed(boost::asio::io_service& service,
                                         const std::vector<WebsocketConnectionHandle>& closing) const {
    const auto deadline = std::chrono::steady_clock::now() + _limits.stopGrace;
    for (;;) {
        bool allClosed = false;
        // The library sets a connection's state on the I/O thread without
        // the lock its readers take, so the states are read there.
        runOnServiceAndWait(service, [&closing, &allClosed] {
            allClosed =
                std::all_of(closing.begin(), closing.end(), [](const WebsocketConnectionHandle& handle) {
                    WebsocketConnectionPtr connection = connectionOf(handle);
                    return !connection || connection->get_state() == websocketpp::session::state::closed;
                });
        });
        if (allClosed || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(ClosingPollInterval);
    }
}

} // namespace ZK
