#pragma once

#include <ZKFramework/WebsocketServer/WebsocketWriter.h>

namespace ZK {

// Writes every message to all open connections.
class WebsocketBroadcaster : public WebsocketWriter {
public:
    using WebsocketWriter::WebsocketWriter;

protected:
    void deliver(const std::string& message, bool binary) override;
};

} // namespace ZK
