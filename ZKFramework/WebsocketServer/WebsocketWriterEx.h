#pragma once

#include "WebsocketServer/WebsocketConnections.h"
#include "WebsocketServer/WebsocketWriter.h"

namespace ZK {

// Writes to one connection: the reply to a request that arrived on it, or
// events to the client attached under an id.
class WebsocketWriterEx : public WebsocketWriter {
public:
    WebsocketWriterEx(std::shared_ptr<WebsocketConnections> connections,
                      WebsocketConnectionHandle connection);

    void setConnection(const WebsocketConnectionHandle& connection) { _connection = connection; }
    // Also false once the connection has closed.
    bool isOpen() override;

protected:
    void deliver(const std::string& message, bool binary) override;

private:
    WebsocketConnectionHandle _connection;
};

} // namespace ZK
