#pragma once

#include <ZKFramework/Core/MessageWriter.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ZK {

class Win32NamedPipeService;
struct PipeInstance;

// The writer of a request received on the pipe: collects the body and an
// error code, and at end hands both to the service, which frames them as one
// reply message for the instance the request came on. One writer, one reply:
// a second end does nothing, and a writer released without end answers then.
// A body that grows past what one reply can carry is dropped at once: the
// reply is refused (the client gets a header-only 500 then), and the writer
// is closed, so that a job writing into it stops.
class Win32NamedPipeMsgWriter : public MessageWriter {
public:
    // Called on the service thread while the instance holds the request.
    Win32NamedPipeMsgWriter(const std::shared_ptr<Win32NamedPipeService>& service, PipeInstance* instance);
    // Ends the reply if nobody did; never throws.
    ~Win32NamedPipeMsgWriter() override;

    // Only sets the error code sent in the header.
    void sendError(int code) override;
    using MessageWriter::write;
    void write(const std::string& text) override;
    // True until the reply is queued or refused (or its client is gone).
    bool isOpen() override;
    // Queues the reply; throws std::invalid_argument when it was too long
    // (the client then gets error code 500 and no body).
    void end() override;
    void getTransport(TransportInfo& info) override;

private:
    std::string _body;
    int _errorCode = 0;
    bool _sent = false;
    // The body grew past the longest reply; it is no longer kept.
    bool _refused = false;
    // A reply ended after the service is gone is dropped.
    std::weak_ptr<Win32NamedPipeService> _service;
    PipeInstance* _instance;
    // The instance's client when the request arrived.
    std::uint64_t _connection;
};

} // namespace ZK
