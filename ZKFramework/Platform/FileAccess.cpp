/*
 * Answers questions about paths for the effective user: one stat into PathStatus, an access check,
 * user and group names from the system databases, and whether a path not yet made would fit the
 * file system. Names come through one template that grows the lookup buffer as needed.
 * fitsFileSystem walks up from the path to the nearest existing folder, then checks that folder's
 * name limit.
 */
#include <ZKFramework/Platform/FileAccess.h>

#include <ZKFramework/Platform/PathWalk.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <grp.h>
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

namespace {

// A name from the user or group database by a reentrant lookup, whose buffer
// grows while it is too small; the id as text when there is no entry.
template <typename Lookup> std::string nameFromDatabase(int sizeHint, unsigned id, Lookup lookup) {
    const long suggested = ::sysconf(sizeHint);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    const char* name = nullptr;
    int error;
    // ERANGE means the buffer was too small, so it doubles (1024, 2048, …) until it reaches 1 MiB.
    // Any other error, or no entry, falls back to the id as text.
    while ((error = lookup(buffer, name)) == ERANGE && buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    return error == 0 && name ? std::string(name) : std::to_string(id);
}

} // namespace

std::string userNameOf(unsigned user) {
    return nameFromDatabase(_SC_GETPW_R_SIZE_MAX, user, [user](std::vector<char>& buffer, const char*& name) {
        struct passwd entry;
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
        name = found ? found->pw_name : nullptr;
        return error;
    });
}

std::string groupNameOf(unsigned group) {
    return nameFromDatabase(
        _SC_GETGR_R_SIZE_MAX, group, [group](std::vector<char>& buffer, const char*& name) {
            struct group entry;
            struct group* found = nullptr;
            const int error = ::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
            name = found ? found->gr_name : nullptr;
            return error;
        });
}

std::string currentUserName() {
    return userNameOf(::geteuid());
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
    // Example: "/tmp/a/bcd/" where only /tmp exists. The trailing slash is stripped. "/tmp/a/bcd"
    // is missing, so longestNew becomes 3 and existing becomes "/tmp/a". That is missing too; "a"
    // is shorter, so longestNew stays 3 and existing becomes "/tmp". It exists, so 3 is checked
    // against /tmp's limit.
    while (::lstat(existing.c_str(), &facts) != 0) {
        // Any failure other than a missing component (such as a denied search) leaves the answer
        // unknown, so false.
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
