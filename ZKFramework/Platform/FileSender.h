#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZK::Platform {

// A regular file opened for reading; closed with the object.
class ReadOnlyFile {
public:
    // Not open when the path names no regular file or it cannot be read.
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return _descriptor >= 0; }
    // The size when opened.
    std::uint64_t size() const { return _size; }
    int descriptor() const { return _descriptor; }

private:
    int _descriptor = -1;
    std::uint64_t _size = 0;
};

enum class SendProgress {
    Sent,       // sent is how many bytes went out
    WouldBlock, // the socket takes nothing now
    Failed,     // the peer is gone, or the file ended before offset + count
};

// Sends up to count bytes of the file from offset on a non-blocking socket,
// in the kernel (the bytes never pass through this process), and advances
// offset. Never raises SIGPIPE when the peer has gone: the transfer fails
// instead.
SendProgress sendFileToSocket(int socket, const ReadOnlyFile& file, std::uint64_t& offset, std::size_t count,
                              std::size_t& sent);

} // namespace ZK::Platform
