#include "WebsocketServer/WebsocketWriterEx.h"

namespace ZK {

WebsocketWriterEx::WebsocketWriterEx(std::shared_ptr<WebsocketConnections> connections,
                                     WebsocketConnectionHandle connection)
    : WebsocketWriter(std::move(connections)), _connection(std::move(connection)) {}

bool WebsocketWriterEx::isOpen() {
    return WebsocketWriter::isOpen() && _connections->isOpen(_connection);
}

void WebsocketWriterEx::deliver(const std::string& message, bool binary) {
    _connections->sendTo(message, _connection, binary);
}

} // namespace ZK
