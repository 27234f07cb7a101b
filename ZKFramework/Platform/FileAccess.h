#pragma once

#include <cstdint>
#include <string>

namespace ZK::Platform {

// What one stat of a path (following symbolic links) tells.
struct PathStatus {
    bool exists = false;
    bool regularFile = false;
    bool directory = false;
    std::uint64_t size = 0;
    // Last write, whole seconds since 1970-01-01 UTC.
    std::int64_t modified = 0;
};

// Fills status from one stat of the path; false (status left as "missing")
// when the path cannot be examined.
bool statPath(const std::string& path, PathStatus& status);

enum class Access { Read, Write, Execute };

// Whether the process, with its effective user and group, may access the path
// that way (faccessat with AT_EACCESS).
bool canAccess(const std::string& path, Access access);

// The name of the effective user from the user database; the numeric user id
// as text when the database has no entry for it.
std::string currentUserName();
// The name of a user, or of a group, as above.
std::string userNameOf(unsigned user);
std::string groupNameOf(unsigned group);

// Whether the file system can hold a new path: every component that does
// not exist yet within the name length of the nearest existing folder
// (pathconf _PC_NAME_MAX) and the whole path within PATH_MAX. Reads the
// disk.
bool fitsFileSystem(const std::string& path);

} // namespace ZK::Platform
