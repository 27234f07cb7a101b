#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZK {

// What a writer offers whose messages queue up for a client that reads at
// its own pace (the WebSocket writers): a file is announced by a reply of
// its own (its size and content type), its bytes go out as they are, and
// whoever sends them waits for the client to catch up instead of filling
// the queue. Only a thread that may block (a job, never an I/O thread)
// calls waitForRoom.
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
    // Waits until what is queued has drained below the writer's mark. False
    // when the writer can send no more: its client went away or read
    // nothing for too long (the connection is then closed), or the server
    // stops.
    virtual bool waitForRoom() = 0;
};

} // namespace ZK
