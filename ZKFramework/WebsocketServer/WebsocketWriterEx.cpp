/*
 * Writes to one connection through a shared connection registry. Before any file is announced,
 * bytes go out as binary messages as they are; after beginFile, each chunk starts with the file
 * number in four bytes, least significant first. Pacing is left to the registry through
 * roomOrResume.
 */
#include <ZKFramework/WebsocketServer/WebsocketWriterEx.h>

#include <utility>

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

void WebsocketWriterEx::beginFile(std::uint64_t size, const std::string& contentType) {
    if (!_connections)
        return;
    // If announceFile reports no numbering, later writes go out bare.
    _fileNumber = _connections->nextFileNumber();
    _numbered = announceFile(size, contentType, _fileNumber);
}

void WebsocketWriterEx::writeBytes(const char* data, std::size_t length) {
    // No bytes, no message (a message of a number alone would read as part
    // of a file).
    if (!_connections || length == 0)
        return;
    if (!_numbered) {
        _connections->sendTo(std::string(data, length), _connection, true);
        return;
    }
    // File number 258 with 3 bytes gives 02 01 00 00 and then the bytes, 7 bytes in all.
    std::string message(4 + length, '\0');
    for (int i = 0; i < 4; ++i)
        message[i] = static_cast<char>((_fileNumber >> (8 * i)) & 0xff);
    message.replace(4, length, data, length);
    _connections->sendTo(message, _connection, true);
}

void WebsocketWriterEx::refuseFile(int status, const std::string& reason) {
    refuse(status, reason);
}

PacedWriter::Room WebsocketWriterEx::roomOrResume(std::function<void(bool)> resume) {
    // With no registry the resume callback is dropped and the answer is Room::Never.
    return _connections ? _connections->roomOrResume(_connection, std::move(resume)) : Room::Never;
}

void WebsocketWriterEx::deliver(const std::string& message, bool binary) {
    _connections->sendTo(message, _connection, binary);
}

} // namespace ZK
