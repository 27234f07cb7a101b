#pragma once

#include <ZKFramework/Core/MessageWriter.h>
#include <ZKFramework/RefPtr.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class Serializable;

namespace ZK {

// What a job answers a request with: content (status 200) or an error
// status, with or without a JSON body saying why.
struct Answer {
    // The HTTP status (200 for a success).
    std::uint16_t status = 200;
    // The body's content type.
    std::string contentType;
    // The body.
    std::string body;
    // Set for an answer the body cannot hold (a streamed download): it
    // hands its content and headers to the writer, which is then ended.
    std::function<void(const RefPtr<MessageWriter>& writer)> send;

    // A 200 answer with a JSON text.
    static Answer json(std::string text);
    // The record's JSON text.
    static Answer record(const Serializable& record);
    // The transport's own page for the status (what a handler returning the
    // status would have sent).
    static Answer error(std::uint16_t status);
    // {"status": status, "error": message}, where the transport can carry a
    // body with an error.
    static Answer error(std::uint16_t status, const std::string& message);
};

// Holds a request's writer until the request is answered, once: by the job
// that did the work, or by whoever stops waiting for it (a deadline, a
// stop). After that it holds nothing, so a job that returns late reaches no
// transport.
class AnswerSlot {
public:
    // A slot that answers through writer.
    explicit AnswerSlot(const RefPtr<MessageWriter>& writer) : _writer(writer) {}
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;

    // Sends the answer and ends it; false when the request was answered
    // already.
    bool deliver(const Answer& answer);
    // Whether an answer has gone out through the slot.
    bool isAnswered();

private:
    std::mutex _lock;
    RefPtr<MessageWriter> _writer;
};

} // namespace ZK
