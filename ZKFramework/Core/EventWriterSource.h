#pragma once

#include <ZKFramework/Core/MessageWriter.h>
#include <ZKFramework/RefPtr.h>

#include <cstdint>

namespace ZK {

// Where events for connected clients go: writers that deliver an event to
// every open connection, or to the connection attached under one WebSocket
// id. The WebSocket transport implements it.
class EventWriterSource {
public:
    // A writer reaching every open connection; empty when none can be made.
    virtual RefPtr<MessageWriter> newBroadcaster() = 0;
    // A writer bound to the connection attached under websocketId; empty
    // when no connection is attached under it.
    virtual RefPtr<MessageWriter> writerForWebsocketId(std::int64_t websocketId) = 0;

protected:
    ~EventWriterSource() = default;
};

} // namespace ZK
