/*
 * The client side of the pipe over a sequenced-packet socket. connect checks the peer's user
 * before anything is sent, send and sendHeader each write one message, and receive reads one
 * packet into a buffer sized to the largest message, then checks it as a header plus body. The
 * calls go in the order connect, optionally sendHeader, send, then receive.
 */
#include <ZKFramework/PipeServer/PipeClient.h>

#include <ZKFramework/PipeServer/PipeInstance.h>
#include <ZKFramework/Platform/Poll.h>
#include <ZKFramework/Platform/ProcessInfo.h>

#include <cstring>

namespace ZK {

PipeClient::PipeClient() : _buffer(PipeInstance::kBufferSize) {}

bool PipeClient::connect(const std::string& path, std::string& reason) {
    int error = 0;
    _socket = Platform::SeqPacketSocket::connectTo(path, PipeInstance::kBufferSize, error);
    if (!_socket.isOpen()) {
        reason = "cannot connect to " + path + ": " + std::strerror(error);
        return false;
    }
    unsigned server = 0;
    const unsigned self = Platform::currentUserId();
    // A server whose user cannot be read, or whose user is neither this one nor root (id 0), is
    // refused and the socket closed.
    if (!_socket.peerUserId(server) || (server != self && server != 0)) {
        _socket.close();
        reason = "the socket " + path + " is not served by this user";
        return false;
    }
    return true;
}

bool PipeClient::send(const std::string& message, std::string& reason) {
    int error = 0;
    // A partial send counts as a failure, just like an error.
    if (_socket.send(message.data(), message.size(), true, error) != static_cast<ssize_t>(message.size())) {
        reason = std::string("cannot send: ") + std::strerror(error);
        return false;
    }
    return true;
}

bool PipeClient::sendHeader(std::size_t requestLength, std::string& reason) {
    IpcHeader header;
    header.type = IpcHeader::kRequestType;
    header.messageLength = requestLength;
    char bytes[IpcHeader::kSize];
    header.encode(bytes);
    return send(std::string(bytes, sizeof bytes), reason);
}

bool PipeClient::receive(Reply& reply, std::string& reason, int timeoutMs) {
    std::vector<Platform::PollItem> readable{{_socket.descriptor(), true}};
    // A result of 0 from waitForAny is taken as the timeout; a timeout of -1 skips the wait and
    // blocks in receive.
    if (timeoutMs >= 0 && Platform::waitForAny(readable, timeoutMs) == 0) {
        reason = "no reply within " + std::to_string(timeoutMs) + " ms";
        return false;
    }
    int error = 0;
    const ssize_t length = _socket.receive(_buffer.data(), _buffer.size(), true, error);
    if (length <= 0) {
        reason = length == 0 ? "the server hung up" : std::string("cannot receive: ") + std::strerror(error);
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(length);
    if (size < IpcHeader::kSize || size > _buffer.size() || !reply.header.decode(_buffer.data()) ||
        reply.header.messageLength != size - IpcHeader::kSize) {
        reason = "malformed reply of " + std::to_string(size) + " bytes";
        return false;
    }
    reply.body.assign(_buffer.data() + IpcHeader::kSize, size - IpcHeader::kSize);
    return true;
}

} // namespace ZK
