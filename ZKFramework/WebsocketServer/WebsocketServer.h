#pragma once

#include <ZKFramework/Core/EventWriterSource.h>
#include <ZKFramework/RefPtr.h>
#include <ZKFramework/Transport/AsioServerBase.h>
#include <ZKFramework/WebsocketServer/WebsocketConnections.h>
#include <ZKFramework/WebsocketServer/WebsocketLimits.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ZK {

class WebSocketServerPvt;
class WebsocketWriterEx;

// The WebSocket transport: accepts connections on both loopback addresses
// ("::1" and "127.0.0.1" with one port; see LoopbackListener), keeps the open
// connections and the ids clients attach under, and hands every request
// message to the listener with a reply writer (method "zkf.ws.reply", the
// request's tag). Runs on its own I/O thread, or on one lent by the HTTP
// server.
class WebsocketServer : public AsioServerBase, public EventWriterSource {
public:
    // listenOnAllAddresses is kept for the described interface; the
    // application server always passes false, so it listens on loopback only.
    explicit WebsocketServer(bool listenOnAllAddresses = false);
    ~WebsocketServer() override;

    // scheme "ws", the host ("localhost"), the current port.
    bool getAddress(ServerAddress& address) override;
    // Binds and starts accepting; returns once the port is bound (port 0:
    // getPort then gives the system's choice). When the port cannot be
    // bound, logs an error and returns with nothing listening.
    virtual void start();
    // Stops accepting, ends the handshakes under way and closes every open
    // connection; once it returns no handler of this server runs, though a
    // lent I/O thread goes on. An owned service first lets the closing
    // frames go out (at most the stop grace), then ends. May be called from
    // a handler on the I/O thread (an owned service then ends with the
    // server, not here).
    virtual void stop();
    bool isListening() const;

    // The HTTP port whose pages may connect (their Origin is one of
    // http://localhost:N, http://127.0.0.1:N, http://[::1]:N); 0 for none.
    // May be set while the server runs (the HTTP server may start after it).
    void setOriginPort(int httpPort);
    // What a handshake check sees of the opening request.
    struct Handshake {
        // The request target (path and query).
        const std::string& target;
        // The port the server listens on.
        int port;
        // A header's value (name in any case); empty when absent.
        std::function<std::string(const std::string& name)> header;
    };
    // Decides whether a connection that passed the address checks may open;
    // refused ones get 401. Empty for none. Set before start; called on the
    // I/O thread.
    using HandshakeCheck = std::function<bool(const Handshake& handshake)>;
    void setHandshakeCheck(HandshakeCheck check);
    // Decides whether a connection may attach under an id (ids the server
    // handed out); empty lets any id through. An id another open connection
    // holds is refused whatever it says. Set before start; called on the
    // I/O thread.
    using AttachCheck = std::function<bool(std::int64_t websocketId)>;
    void setAttachCheck(AttachCheck check);
    // Every bound of a connection and of their number; set before start.
    void setLimits(const WebsocketLimits& limits);
    const WebsocketLimits& getLimits() const;

    // Kept for the described interface (empty when no connection is open).
    virtual RefPtr<WebsocketWriterEx> writerForFirstConnection();
    RefPtr<MessageWriter> newBroadcaster() override;
    RefPtr<MessageWriter> writerForWebsocketId(std::int64_t websocketId) override;

    // The open connections and attached ids, which the writers send through.
    const std::shared_ptr<WebsocketConnections>& connections() const;
    // Kept for the described interface; the writers send through connections().
    bool sendTo(const std::string& message, const WebsocketConnectionHandle& connection, bool binary);
    // Kept for the described interface; the broadcaster sends through connections().
    bool sendToAll(const std::string& message, bool binary);

private:
    std::unique_ptr<WebSocketServerPvt> _data;
};

} // namespace ZK
