/*
 * Owns a descriptor number so that one owner closes it, moving ownership on a move and leaving the
 * source at -1. readFull loops reads to fill a buffer, and openForAppending opens an existing file
 * for appending.
 */
#include <ZKFramework/Platform/FileDescriptor.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ZK::Platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // The self check keeps reset from closing the very descriptor about to be taken.
    if (this != &other) {
        reset();
        _fd = other._fd;
        other._fd = -1;
    }
    return *this;
}

bool FileDescriptor::close() {
    // The field is cleared before the close, so a failed close is never tried again by reset or
    // the destructor.
    const int fd = _fd;
    _fd = -1;
    return fd >= 0 && ::close(fd) == 0;
}

void FileDescriptor::reset() {
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

ssize_t readFull(int fd, char* data, std::size_t size) {
    std::size_t length = 0;
    while (length < size) {
        const ssize_t count = ::read(fd, data + length, size - length);
        // An error after some bytes were read still gives -1.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        length += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(length);
}

FileDescriptor openForAppending(const std::string& path) {
    return FileDescriptor(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY));
}

} // namespace ZK::Platform
