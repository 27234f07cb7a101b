#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ZK {

// What a writer offers whose messages queue up for a client that reads at
// its own pace (the WebSocket writers): a file is announced by a reply of
// its own (its size and content type), its bytes go out as they are, and
// whoever sends them waits for the client to catch up instead of filling
// the queue. Nobody waits for that on a thread: a sender with no room
// leaves a continuation, which the transport calls when the client has
// read enough (from its own thread, so the continuation only hands the
// rest of the work on).
class PacedWriter {
public:
    virtual ~PacedWriter() = default;
    // Bytes per chunk of a file.
    virtual std::size_t chunkSize() const = 0;
    // Announces a file of size bytes; exactly size bytes follow through
    // writeBytes, unless refuseFile ends it early.
    virtual void beginFile(std::uint64_t size, const std::string& contentType) = 0;
    // One chunk of the announced file, as it is (a binary message).
    virtual void writeBytes(const char* data, std::size_t length) = 0;
    // The file cannot be sent, or not whole: an error reply with the HTTP
    // status and a reason for the user (after part of the file when its
    // read failed on the way).
    virtual void refuseFile(int status, const std::string& reason) = 0;
    enum class Room {
        Now,   // less than the writer's mark is queued: send on
        Later, // resume is kept and called once
        Never, // the writer can send no more; resume is not kept
    };
    // Whether the next chunk may go now. Later: resume(true) comes once what
    // is queued has drained below the mark, resume(false) when the writer
    // can send no more meanwhile (its client went away, or took no byte for
    // the stall time, when the connection is closed; or the server stops).
    // resume runs on the transport's thread and must not block.
    virtual Room roomOrResume(std::function<void(bool)> resume) = 0;
};

} // namespace ZK
