#pragma once

#include "Core/EventWriterSource.h"
#include "RefPtr.h"
#include "Transport/AsioServerBase.h"
#include "WebsocketServer/WebsocketConnections.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ZK {

class WebSocketServerPvt;
class WebsocketWriterEx;

// The WebSocket transport: accepts connections on 127.0.0.1, keeps the open
// connections and the ids clients attach under, and hands every request
// message to the listener with a reply writer (method "zkf.ws.reply", the
// request's tag). Runs on its own I/O thread, or on one lent by the HTTP
// server.
class WebsocketServer : public AsioServerBase, public EventWriterSource {
public:
    // listenOnAllAddresses binds the IPv6 wildcard address instead.
    explicit WebsocketServer(bool listenOnAllAddresses = false);
    ~WebsocketServer() override;

    // scheme "ws", the host ("localhost"), the current port.
    bool getAddress(ServerAddress& address) override;
    // Binds and starts accepting; returns once the port is bound (port 0:
    // getPort then gives the system's choice). When the port cannot be
    // bound, logs an error and returns with nothing listening.
    virtual void start();
    // Stops accepting and closes every connection; once it returns no
    // handler of this server runs, though a lent I/O thread goes on.
    virtual void stop();
    bool isListening() const;

    // The HTTP port whose pages may connect (their Origin is one of
    // http://localhost:N, http://127.0.0.1:N, http://[::1]:N); 0 for none.
    // Set before start.
    void setOriginPort(int httpPort);

    virtual RefPtr<WebsocketWriterEx> writerForFirstConnection();
    RefPtr<MessageWriter> newBroadcaster() override;
    RefPtr<MessageWriter> writerForWebsocketId(std::int64_t websocketId) override;

    // The open connections and attached ids, which the writers send through.
    const std::shared_ptr<WebsocketConnections>& connections() const;
    bool sendTo(const std::string& message, const WebsocketConnectionHandle& connection, bool binary);
    bool sendToAll(const std::string& message, bool binary);

private:
    std::unique_ptr<WebSocketServerPvt> _data;
};

} // namespace ZK
