#pragma once

#include <string>

namespace ZK {

// What a writer offers when it can send a file from disk as its answer by
// itself (the HTTP writer streams it to the socket as the client reads), so
// that the file's bytes never pass through write. Writers without it (the
// WebSocket, pipe and direct writers) get a file through write.
class FileSendingWriter {
public:
    virtual ~FileSendingWriter() = default;
    // Takes the regular file at path as the whole content of the answer,
    // sent by end; false, with nothing changed, when the file cannot be
    // opened or the answer already has content or an error.
    virtual bool sendFile(const std::string& path) = 0;
};

} // namespace ZK
