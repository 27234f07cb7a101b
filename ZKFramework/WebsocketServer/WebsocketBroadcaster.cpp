/*
 * Hands each message to the connection registry's sendToAll, which writes it to every open
 * connection.
 */
#include <ZKFramework/WebsocketServer/WebsocketBroadcaster.h>

#include <ZKFramework/WebsocketServer/WebsocketConnections.h>

namespace ZK {

void WebsocketBroadcaster::deliver(const std::string& message, bool binary) {
    _connections->sendToAll(message, binary);
}

} // namespace ZK
