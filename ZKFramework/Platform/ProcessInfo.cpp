/*
 * Answers two questions about the running process: the executable's path, read from
 * /proc/self/exe, and its effective user id.
 */
#include <ZKFramework/Platform/ProcessInfo.h>

#include <limits.h>
#include <unistd.h>

namespace ZK::Platform {

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator, and a result that fills the buffer may have been cut short, so
    // that result counts as unreadable.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

unsigned currentUserId() {
    return static_cast<unsigned>(::geteuid());
}

} // namespace ZK::Platform
