#pragma once

#include "Transport/HandlerGate.h"
#include "WebsocketServer/WebsocketConfig.h"
#include "WebsocketServer/WebsocketConnections.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <string>

namespace ZK {

class LoggingComponent;
class WebsocketServer;

// The library side of a WebsocketServer: the endpoint with its handlers, the
// listening socket and the registry of connections. The handlers run on the
// I/O thread, each inside the gate that stop closes.
class WebSocketServerPvt {
public:
    WebSocketServerPvt(WebsocketServer* parent, bool loopbackOnly);
    ~WebSocketServerPvt();

    // Binds port on service; the bound port, or 0 when nothing could be
    // bound (the reason is logged).
    int bind(boost::asio::io_service& service, int port);
    // Lets the handlers in and starts accepting on the bound port; what the
    // caller set before is seen by every handler.
    void startAccepting(boost::asio::io_service& service);
    // Stops accepting and closes every connection; when it returns no
    // handler of this server runs any more. The service must still be
    // running or stopped for good.
    void stop(boost::asio::io_service& service);
    bool isListening() const { return _acceptor != nullptr; }
    void setOriginPort(int httpPort) { _originPort = httpPort; }
    void setHandshakeCheck(std::function<bool(const std::string&)> check) {
        _handshakeCheck = std::move(check);
    }
    // One registry for the server's life; writers may keep it longer.
    const std::shared_ptr<WebsocketConnections>& connections() const { return _connections; }

private:
    typedef websocketpp::connection_hdl Handle;

    void makeEndpoint(boost::asio::io_service& service);
    void startAccept();
    void onAccepted(const WebsocketConnectionPtr& connection, const boost::system::error_code& error);
    void retryAcceptLater();
    bool onValidate(Handle handle);
    void onOpen(Handle handle);
    void onClose(Handle handle);
    void onFail(Handle handle);
    void onMessage(Handle handle, const WebsocketEndpoint::message_ptr& message);
    // The handler, run only while the gate lets it in.
    template <typename... Args>
    std::function<void(Args...)> gated(void (WebSocketServerPvt::*handler)(Args...));

    WebsocketServer* _parent;
    bool _loopbackOnly;
    LoggingComponent* _log;
    int _originPort = 0;
    std::function<bool(const std::string&)> _handshakeCheck;
    int _port = 0;
    std::shared_ptr<HandlerGate> _gate;
    std::unique_ptr<WebsocketEndpoint> _endpoint;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> _acceptor;
    std::shared_ptr<boost::asio::steady_timer> _acceptRetry;
    std::shared_ptr<WebsocketConnections> _connections;
    // Accepted connections not yet ended, open or in their handshake (I/O
    // thread only).
    int _liveConnections = 0;
};

} // namespace ZK
