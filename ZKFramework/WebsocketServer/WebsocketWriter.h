#pragma once

#include "Core/MessageWriter.h"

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

    static std::string successEnvelope(const std::string& method, const std::string& tag,
                                       const std::string& params);
    static std::string errorEnvelope(const std::string& method, const std::string& tag);

protected:
    // Sends one message, opcode 2 when binary, else 1.
    virtual void deliver(const std::string& message, bool binary) = 0;

    std::shared_ptr<WebsocketConnections> _connections;

private:
    std::string _method;
    std::string _tag;
};

} // namespace ZK
