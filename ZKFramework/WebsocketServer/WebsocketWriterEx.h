#pragma once

#include <ZKFramework/Core/PacedWriter.h>
#include <ZKFramework/WebsocketServer/WebsocketConnections.h>
#include <ZKFramework/WebsocketServer/WebsocketWriter.h>

namespace ZK {

// Writes to one connection: the reply to a request that arrived on it, or
// events to the client attached under an id. A file is announced by its
// reply, then its bytes go out as binary messages under its file number,
// paced by what the client reads: a sender without room leaves its
// continuation with the connection registry.
class WebsocketWriterEx : public WebsocketWriter, public PacedWriter {
public:
    WebsocketWriterEx(std::shared_ptr<WebsocketConnections> connections,
                      WebsocketConnectionHandle connection);

    // Also false once the connection has closed.
    bool isOpen() override;

    std::size_t chunkSize() const override;
    void beginFile(std::uint64_t size, const std::string& contentType) override;
    void writeBytes(const char* data, std::size_t length) override;
    void refuseFile(int status, const std::string& reason) override;
    Room roomOrResume(std::function<void(bool)> resume) override;

protected:
    void deliver(const std::string& message, bool binary) override;

private:
    WebsocketConnectionHandle _connection;
    // Whether the bytes written go under a file number (a file announced
    // by a reply), and which.
    bool _numbered = false;
    std::uint32_t _fileNumber = 0;
};

} // namespace ZK
