#pragma once

#include <atomic>
#include <cstddef>
#include <string>

class Serializable;

namespace ZK {

// What a writer says about the channel it answers on.
struct TransportInfo {
    bool flag = false; // every writer sets it to false; kept as the record hosts read
    std::string name;  // "http", "websocket", "pipe" or "direct"
};

// The answer channel of a request. Every transport has its own writer; the
// handlers and jobs only ever see this interface. The virtual operations keep
// this order in every writer.
class MessageWriter {
public:
    virtual ~MessageWriter() = default;
    // Answers with that status and a stock error body.
    virtual void sendError(int status) = 0;
    // Writes the first length bytes; nothing when data is null.
    virtual void write(const char* data, std::size_t length) {
        if (data)
            write(std::string(data, length));
    }
    // Adds text to the body.
    virtual void write(const std::string& text) = 0;
    // Whether the answer can still be written.
    virtual bool isOpen() = 0;
    // Ends the answer; the transport sends what is left.
    virtual void end() = 0;
    // Says which transport carries the answer.
    virtual void getTransport(TransportInfo& info) = 0;
    // The body's content type (before the first write).
    virtual void setContentType(const std::string& /*type*/) {}
    // Whether the answer may be cached.
    virtual void setCacheable(bool /*cacheable*/) {}
    // Answers 400.
    virtual void sendBadRequest() { sendError(400); }
    // The "method" of the RPC envelope a WebSocket writer sends; others ignore it.
    virtual void setMethod(const std::string& /*name*/) {}
    // Answers with that status and body (a JSON "status" and "error", say),
    // so the reason reaches the client whatever the transport: the body,
    // then the status, where an answer has both (the default); a WebSocket
    // writer puts the body into its error envelope.
    virtual void sendErrorWithBody(int status, const std::string& body) {
        if (!body.empty())
            write(body);
        sendError(status);
    }

    // Sets the JSON content type and writes the record's JSON text; the
    // caller still ends the answer.
    void writeJson(Serializable* record);

    // Whether anything of an answer went out or was set (content, an error,
    // a file, the end). The root handler reads it after a handler returned
    // 0: a request nobody answered and nobody kept is answered 500.
    bool hasAnswer() const { return _answered.load(std::memory_order_acquire); }

protected:
    // Each writer calls it wherever an answer begins.
    void noteAnswer() { _answered.store(true, std::memory_order_release); }

private:
    std::atomic<bool> _answered{false};
};

} // namespace ZK
