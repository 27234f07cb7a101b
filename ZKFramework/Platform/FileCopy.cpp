#include "Platform/FileCopy.h"

#include "Platform/DescriptorWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZK::Platform {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return _fd; }
    // Closes now, so a failure of the close (a delayed write error) is seen.
    bool close() {
        const int fd = _fd;
        _fd = -1;
        return ::close(fd) == 0;
    }

private:
    int _fd;
};

bool copyContent(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(from, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count == 0;
        if (!writeAll(to, buffer, static_cast<std::size_t>(count)))
            return false;
    }
}

} // namespace

bool copyToNewFile(const std::string& source, const std::string& target) {
    Descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat facts;
    if (from.get() < 0 || ::fstat(from.get(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return false;
    Descriptor to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, facts.st_mode & 07777));
    if (to.get() < 0)
        return false;
    if (copyContent(from.get(), to.get()) && to.close())
        return true;
    ::unlink(target.c_str());
    return false;
}

} // namespace ZK::Platform
