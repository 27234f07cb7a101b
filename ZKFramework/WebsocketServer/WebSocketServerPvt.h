#pragma once

#include <ZKFramework/Transport/HandlerGate.h>
#include <ZKFramework/Transport/LoopbackListener.h>
#include <ZKFramework/Transport/WarningThrottle.h>
#include <ZKFramework/WebsocketServer/WebsocketAdmission.h>
#include <ZKFramework/WebsocketServer/WebsocketConfig.h>
#include <ZKFramework/WebsocketServer/WebsocketConnections.h>
#include <ZKFramework/WebsocketServer/WebsocketLimits.h>
#include <ZKFramework/WebsocketServer/WebsocketServer.h>

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZK {

class WebsocketServerRequest;

class LoggingComponent;
class WebsocketServer;

// The library side of a WebsocketServer: the endpoint with its handlers, the
// listening socket, the admission of new connections and the registry of
// open ones. The handlers run on the I/O thread, each inside the server's
// handler gate, which the server closes before it calls stop.
class WebSocketServerPvt {
public:
    explicit WebSocketServerPvt(WebsocketServer* parent);
    ~WebSocketServerPvt();

    // Binds port on service; the bound port, or 0 when nothing could be
    // bound (the reason is logged).
    int bind(boost::asio::io_service& service, int port);
    // Starts accepting on the bound port with handlers that pass gate; what
    // the caller set before is seen by every handler.
    void startAccepting(boost::asio::io_service& service, const std::shared_ptr<HandlerGate>& gate);
    // Stops accepting, ends the handshakes under way and closes every open
    // connection ("going away"); the gate must be closed already. Runs the
    // closing on the I/O thread (at once when called there); the service
    // must still be running or stopped for good. The connections closed.
    std::vector<WebsocketConnectionHandle> stop(boost::asio::io_service& service);
    // Waits until the closing frames of these connections went out and
    // their closing handshakes ended, at most the stop grace. Never on the
    // I/O thread.
    void waitUntilClosed(boost::asio::io_service& service,
                         const std::vector<WebsocketConnectionHandle>& closing) const;
    bool isListening() const { return _listener.isListening(); }
    void setOriginPort(int httpPort) { _originPort = httpPort; }
    void setHandshakeCheck(WebsocketServer::HandshakeCheck check) { _handshakeCheck = std::move(check); }
    void setAttachCheck(WebsocketServer::AttachCheck check) { _attachCheck = std::move(check); }
    void setLimits(const WebsocketLimits& limits);
    const WebsocketLimits& limits() const { return _limits; }
    // One registry for the server's life; writers may keep it longer.
    const std::shared_ptr<WebsocketConnections>& connections() const { return _connections; }

private:
    typedef websocketpp::connection_hdl Handle;

    void makeEndpoint(boost::asio::io_service& service);
    // Hands an accepted socket to a new connection of the endpoint; false
    // when it could not take it.
    bool onAccepted(int descriptor, const boost::asio::ip::tcp& protocol);
    void admit(const WebsocketConnectionPtr& connection);
    bool onValidate(Handle handle);
    void onOpen(Handle handle);
    void onClose(Handle handle);
    void onFail(Handle handle);
    void onMessage(Handle handle, const WebsocketEndpoint::message_ptr& message);
    void warnInvalidMessage(const WebsocketConnectionPtr& connection, const std::string& reason);
    // Attaches the connection under the request's id, or refuses; either
    // way the client is told (an envelope of its own method).
    void attach(Handle handle, const WebsocketServerRequest& request);
    // The handler, run only while the gate lets it in.
    template <typename... Args>
    std::function<void(Args...)> gated(void (WebSocketServerPvt::*handler)(Args...));

    WebsocketServer* _parent;
    LoggingComponent* _log;
    // Set from the main thread while the I/O thread checks handshakes.
    std::atomic<int> _originPort{0};
    WebsocketServer::HandshakeCheck _handshakeCheck;
    WebsocketServer::AttachCheck _attachCheck;
    int _port = 0;
    WebsocketLimits _limits;
    std::shared_ptr<HandlerGate> _gate;
    std::unique_ptr<WebsocketEndpoint> _endpoint;
    LoopbackListener _listener;
    std::shared_ptr<WebsocketConnections> _connections;
    // Accepted connections not yet ended, open or in their handshake (I/O
    // thread only).
    WebsocketAdmission _admission;
    // Refused and pushed-out connections are logged at this pace: anyone
    // can cause them at will.
    WarningThrottle _refusals;
};

} // namespace ZK
