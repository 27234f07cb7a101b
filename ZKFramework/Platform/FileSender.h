#pragma once

#include <ZKFramework/Platform/SocketIo.h>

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
    // The size when opened, or of the part the file was narrowed to.
    std::uint64_t size() const { return _size; }
    // Where the part begins in the file (0 unless narrowed).
    std::uint64_t start() const { return _start; }
    int descriptor() const { return _descriptor; }
    // Narrows the file to length bytes from first on: offsets count from
    // first, and size is length. False, changing nothing, for a part that
    // does not lie within the file.
    bool narrowTo(std::uint64_t first, std::uint64_t length);
    // Reads up to count bytes from offset into buffer; how many it read
    // (fewer only at the end of the file or on a read error).
    std::size_t read(std::uint64_t offset, char* buffer, std::size_t count) const;
    // Forgets the descriptor without closing it: a close on a file system
    // that stopped answering would hold the closing thread.
    void abandon() { _descriptor = -1; }

private:
    int _descriptor = -1;
    std::uint64_t _start = 0;
    std::uint64_t _size = 0;
};

// Sends up to count bytes of the file from offset on a non-blocking socket,
// in the kernel (the bytes never pass through this process), and advances
// offset. Never raises SIGPIPE when the peer has gone: the transfer fails
// instead.
SendProgress sendFileToSocket(int socket, const ReadOnlyFile& file, std::uint64_t& offset, std::size_t count,
                              std::size_t& sent);

} // namespace ZK::Platform
