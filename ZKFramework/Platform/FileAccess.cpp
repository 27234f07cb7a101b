#include <ZKFramework/Platform/FileAccess.h>

#include <ZKFramework/Platform/PathWalk.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace ZK::Platform {

bool statPath(const std::string& path, PathStatus& status) {
    status = PathStatus();
    struct stat facts;
    if (path.empty() || ::stat(path.c_str(), &facts) != 0)
        return false;
    fillStatus(facts, status);
    return true;
}

bool canAccess(const std::string& path, Access access) {
    const int mode = access == Access::Read ? R_OK : access == Access::Write ? W_OK : X_OK;
    return !path.empty() && ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::string currentUserName() {
    const uid_t user = ::geteuid();
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    struct passwd entry;
    struct passwd* found = nullptr;
    int error;
    while ((error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    if (error == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(user);
}

bool fitsFileSystem(const std::string& path) {
    if (path.empty() || path.size() >= PATH_MAX)
        return false;
    // The components still to be made, from the end, up to the nearest
    // folder that exists.
    std::string existing = path;
    while (existing.size() > 1 && existing.back() == '/')
        existing.pop_back();
    std::size_t longestNew = 0;
    struct stat facts;
    while (::lstat(existing.c_str(), &facts) != 0) {
        if (errno != ENOENT)
            return false;
        const std::size_t slash = existing.find_last_of('/');
        longestNew = std::max(longestNew, existing.size() - (slash == std::string::npos ? 0 : slash + 1));
        existing = slash == std::string::npos ? "." : slash == 0 ? "/" : existing.substr(0, slash);
    }
    if (longestNew == 0)
        return true;
    errno = 0;
    const long nameMax = ::pathconf(existing.c_str(), _PC_NAME_MAX);
    // -1 without an error: the file system sets no limit.
    return nameMax < 0 ? errno == 0 : longestNew <= static_cast<std::size_t>(nameMax);
}

} // namespace ZK::Platform
