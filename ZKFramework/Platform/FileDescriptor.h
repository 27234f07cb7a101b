#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace ZK::Platform {

// Owns an open descriptor and closes it when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : _fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : _fd(other._fd) { other._fd = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return _fd; }
    // Gives the descriptor up without closing it.
    int release() {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }
    bool isOpen() const { return _fd >= 0; }
    // Closes now, so that a failure of the close (a delayed write error) is
    // seen; false for that failure and when nothing was open.
    bool close();
    void reset();

private:
    int _fd = -1;
};

// Reads from the blocking descriptor fd until size bytes are in or the
// source ends, going on after interrupted and short reads: the count read,
// or -1 on an error.
ssize_t readFull(int fd, char* data, std::size_t size);

// The existing file at path opened for appending only (writes land at its
// end, whoever else appends); closed when the process starts a program.
// Not open when it cannot be opened.
FileDescriptor openForAppending(const std::string& path);

} // namespace ZK::Platform
