#include "WebsocketServer/WebsocketBroadcaster.h"

#include "WebsocketServer/WebsocketConnections.h"

namespace ZK {

void WebsocketBroadcaster::deliver(const std::string& message, bool binary) {
    _connections->sendToAll(message, binary);
}

} // namespace ZK
