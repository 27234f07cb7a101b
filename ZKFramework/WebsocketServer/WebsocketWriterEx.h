#pragma once

#include "Core/PacedWriter.h"
#include "WebsocketServer/WebsocketConnections.h"
#include "WebsocketServer/WebsocketWriter.h"

namespace ZK {

// Writes to one connection: the reply to a request that arrived on it, or
// events to the client attached under an id. A file's bytes go out bare, as
// binary messages, paced by what the client reads.
class WebsocketWriterEx : public WebsocketWriter, public PacedWriter {
public:
    WebsocketWriterEx(std::shared_ptr<WebsocketConnections> connections,
                      WebsocketConnectionHandle connection);

    // Also false once the connection has closed.
    bool isOpen() override;

    std::size_t chunkSize() const override;
    void writeBytes(const char* data, std::size_t length) override;
    bool waitForRoom() override;

protected:
    void deliver(const std::string& message, bool binary) override;

private:
    WebsocketConnectionHandle _connection;
};

} // namespace ZK
