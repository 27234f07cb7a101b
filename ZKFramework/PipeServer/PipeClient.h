#pragma once

#include <ZKFramework/PipeServer/IpcHeader.h>
#include <ZKFramework/Platform/SeqPacketSocket.h>

#include <string>
#include <vector>

namespace ZK {

// A client of the pipe: connects to the server's socket, sends messages and
// waits for framed replies. It only talks to a server run by its own user
// (or root), so another user's socket at the path cannot pose as the server.
class PipeClient {
public:
    struct Reply {
        IpcHeader header;
        std::string body;
    };

    PipeClient();

    // False with the reason when there is no server to talk to.
    bool connect(const std::string& path, std::string& reason);
    // One message; false with the reason when it cannot be sent.
    bool send(const std::string& message, std::string& reason);
    // The optional header ahead of a request of requestLength bytes.
    bool sendHeader(std::size_t requestLength, std::string& reason);
    // Waits for one reply (at most timeoutMs milliseconds unless -1); false
    // with the reason when none came in time, the server hung up or the
    // reply is malformed.
    bool receive(Reply& reply, std::string& reason, int timeoutMs = -1);
    void close() { _socket.close(); }

private:
    Platform::SeqPacketSocket _socket;
    std::vector<char> _buffer;
};

} // namespace ZK
