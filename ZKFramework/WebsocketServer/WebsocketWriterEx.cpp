#include "WebsocketServer/WebsocketWriterEx.h"

namespace ZK {

WebsocketWriterEx::WebsocketWriterEx(std::shared_ptr<WebsocketConnections> connections,
                                     WebsocketConnectionHandle connection)
    : WebsocketWriter(std::move(connections)), _connection(std::move(connection)) {}

bool WebsocketWriterEx::isOpen() {
    return WebsocketWriter::isOpen() && _connections->isOpen(_connection);
}

std::size_t WebsocketWriterEx::chunkSize() const {
    return _connections ? _connections->fileChunkBytes() : WebsocketLimits::DefaultFileChunkBytes;
}

void WebsocketWriterEx::writeBytes(const char* data, std::size_t length) {
    if (_connections)
        _connections->sendTo(std::string(data, length), _connection, true);
}

bool WebsocketWriterEx::waitForRoom() {
    return _connections && _connections->waitForRoom(_connection);
}

void WebsocketWriterEx::deliver(const std::string& message, bool binary) {
    _connections->sendTo(message, _connection, binary);
}

} // namespace ZK
