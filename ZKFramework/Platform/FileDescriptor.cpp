#include "Platform/FileDescriptor.h"

#include <unistd.h>

namespace ZK::Platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        _fd = other._fd;
        other._fd = -1;
    }
    return *this;
}

bool FileDescriptor::close() {
    const int fd = _fd;
    _fd = -1;
    return fd >= 0 && ::close(fd) == 0;
}

void FileDescriptor::reset() {
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

} // namespace ZK::Platform
