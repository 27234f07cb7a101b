#pragma once

#include <ZKFramework/Core/MessageWriter.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ZK {

class WebsocketConnections;

// What the WebSocket writers share: the connections they send through, the
// RPC method and the tag of the envelope. Every write is one message sent at
// once; end and release send nothing. With a method set, a message is
//   { "zkf_rpc" : "1.0", "method" : "<method>", "status" : 0, "tag" : "<tag>", "params" : [<text> ] }
// (an error: "status": 1 and params [null ]); method and tag are JSON-escaped.
// Without a method the text goes out bare, as a binary message.
//
// A file is a reply of its own: first the success envelope with
// params [{"size" : N, "contentType" : "...", "file" : F}], then N bytes in
// binary messages, each beginning with the 4-byte file number F
// (little-endian) that tells files sent at once on one connection apart;
// a file that cannot be sent is the error envelope alone, with
// params [{"status" : S, "error" : "..."}].
class WebsocketWriter : public MessageWriter {
public:
    explicit WebsocketWriter(std::shared_ptr<WebsocketConnections> connections);

    // Open while it has connections to send through and they are not closed.
    bool isOpen() override;
    void end() override {}
    // "websocket".
    void getTransport(TransportInfo& info) override;
    void setMethod(const std::string& name) override { _method = name; }
    void setTag(const std::string& tag) { _tag = tag; }

    using MessageWriter::write;
    // The envelope around text, or the bare text; then deliver.
    void write(const std::string& text) override;
    // The error envelope, or the bare text null; the code is not sent.
    void sendError(int code) override;
    // The error envelope with a JSON object body as its params (an answer's
    // {"status", "error"}), else as sendError.
    void sendErrorWithBody(int status, const std::string& body) override;

    static std::string successEnvelope(const std::string& method, const std::string& tag,
                                       const std::string& params);
    static std::string errorEnvelope(const std::string& method, const std::string& tag);
    // The params of a file's reply, and of its refusal.
    static std::string fileParams(std::uint64_t size, const std::string& contentType,
                                  std::uint32_t fileNumber);
    static std::string fileErrorParams(int status, const std::string& reason);

protected:
    // Sends one message, opcode 2 when binary, else 1.
    virtual void deliver(const std::string& message, bool binary) = 0;
    // The file's reply (true), or nothing when there is no method to reply
    // with (its bytes then go out bare).
    bool announceFile(std::uint64_t size, const std::string& contentType, std::uint32_t fileNumber);
    // The file's refusal: the error envelope with its params, or the bare
    // null without a method.
    void refuse(int status, const std::string& reason);

    std::shared_ptr<WebsocketConnections> _connections;

private:
    // The error envelope with params, or the bare null without a method.
    void deliverError(const std::string& params);

    std::string _method;
    std::string _tag;
};

} // namespace ZK
