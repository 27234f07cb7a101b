/*
 * Looks at an item a path walk reached through its descriptor, never through a name. One statx
 * gives its facts, readlinkat a link's text, faccessat its access, and a reopen its first bytes,
 * each system call inside a MountCall of the item's mount. describeMount instead reads the mount
 * table and finds an entry by id.
 */
#include <ZKFramework/Platform/FileFacts.h>

#include <ZKFramework/Platform/FileDescriptor.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/MountTable.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZK::Platform {

namespace {

FileTime timeOf(const struct statx_timestamp& stamp) {
    return FileTime{stamp.tv_sec, stamp.tv_nsec};
}

// Only the file type bits decide; a regular file and any type not listed both come out as "file".
const char* kindOf(unsigned mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return "folder";
    case S_IFLNK:
        return "link";
    case S_IFIFO:
        return "fifo";
    case S_IFSOCK:
        return "socket";
    case S_IFCHR:
        return "character device";
    case S_IFBLK:
        return "block device";
    default:
        return "file";
    }
}

} // namespace

bool readFileFacts(const WalkedPath& item, FileFacts& facts) {
    struct statx found;
    {
        MountCall call(item.mount());
        // An empty path with AT_EMPTY_PATH makes statx look at the descriptor itself; the
        // MountCall ends before the copying below.
        if (::statx(item.descriptor(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
                    STATX_BASIC_STATS | STATX_BTIME, &found) != 0)
            return false;
    }
    facts.kind = kindOf(found.stx_mode);
    facts.size = found.stx_size;
    // For example a mode of 0100755 gives 0755, and 0104755 keeps its set-user-id bit as 04755.
    facts.permissions = found.stx_mode & 07777;
    facts.user = found.stx_uid;
    facts.group = found.stx_gid;
    facts.modified = timeOf(found.stx_mtime);
    facts.accessed = timeOf(found.stx_atime);
    facts.changed = timeOf(found.stx_ctime);
    // statx reports in stx_mask what it filled; a file system that keeps no birth time leaves
    // STATX_BTIME out, and created stays as it was.
    facts.hasCreated = (found.stx_mask & STATX_BTIME) != 0;
    if (facts.hasCreated)
        facts.created = timeOf(found.stx_btime);
    return true;
}

bool readLinkTarget(const WalkedPath& item, std::string& target) {
    char text[PATH_MAX];
    ssize_t length;
    {
        MountCall call(item.mount());
        length = ::readlinkat(item.descriptor(), "", text, sizeof text);
    }
    if (length < 0)
        return false;
    // readlinkat adds no terminating zero, so the length it returned bounds the copy.
    target.assign(text, static_cast<std::size_t>(length));
    return true;
}

bool mayAccess(const WalkedPath& item, Access access) {
    const int mode = access == Access::Read ? R_OK : access == Access::Write ? W_OK : X_OK;
    MountCall call(item.mount());
    // AT_EACCESS checks with the effective user and groups rather than the real ones.
    return ::faccessat(item.descriptor(), "", mode, AT_EMPTY_PATH | AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

std::size_t readFileHead(const WalkedPath& item, char* buffer, std::size_t size) {
    PathStatus status;
    if (!item.status(status) || !status.regularFile)
        return 0;
    // The descriptor names the item the walk reached; opening it again
    // through the process's table reads that very file, never a name.
    char again[64];
    std::snprintf(again, sizeof again, "/proc/self/fd/%d", item.descriptor());
    MountCall call(item.mount());
    FileDescriptor file(::open(again, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen())
        return 0;
    // One read only: fewer bytes than size may come back even before the end of the file.
    const ssize_t got = ::read(file.get(), buffer, size);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool describeMount(int mount, std::string& mountPoint, std::string& fsType, bool& readOnly) {
    std::vector<MountEntry> table;
    std::string error;
    // A negative id is refused before the table is read; the table is read anew on each call and
    // the first entry with the id wins.
    if (mount < 0 || !readMountTable(processMountInfoPath(), table, error))
        return false;
    for (const MountEntry& entry : table) {
        if (entry.id == mount) {
            mountPoint = entry.target;
            fsType = entry.fsType;
            readOnly = entry.readOnly;
            return true;
        }
    }
    return false;
}

} // namespace ZK::Platform
