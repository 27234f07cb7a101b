/*
 * Reads a folder that a WalkedPath opened. read lists its entries through a DIR stream on a second
 * descriptor, version and itemStatus look at the folder and at one item, and mountOfItem learns
 * from the mount table which entries are mount points. open must come first, and it empties the
 * mount-point cache that mountOfItem fills once per open.
 */
#include <ZKFramework/Platform/FolderEntries.h>

#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/MountTable.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZK::Platform {

namespace {

// A DIR stream closed when it goes.
struct Stream {
    DIR* dir = nullptr;
    // closedir also closes the descriptor fdopendir was given.
    ~Stream() {
        if (dir)
            closedir(dir);
    }
};

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // "/a/b" gives "/a", "/a" gives "/", and a path without a slash gives "/".
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

} // namespace

int OpenFolder::open(const std::string& path) {
    _mountPointsRead = false;
    _mountPoints.clear();
    const int failure = _folder.walk(path, true);
    if (failure)
        return failure;
    PathStatus status;
    if (!_folder.status(status))
        return errno;
    return status.directory ? 0 : ENOTDIR;
}

int OpenFolder::read(const std::function<void(const FolderEntry&)>& entry) {
    Stream stream;
    {
        MountCall call(mount());
        // A fresh descriptor of the same folder gives the stream its own position and lets
        // closedir close it without touching the walked descriptor.
        const int reading = ::openat(descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (reading < 0)
            return errno;
        stream.dir = fdopendir(reading);
        if (!stream.dir) {
            // The stream does not own the descriptor yet, so it is closed here.
            const int error = errno;
            ::close(reading);
            return error;
        }
    }
    for (;;) {
        const dirent* item;
        {
            MountCall call(mount());
            // Clearing errno tells the end of the folder (0 returned) from a readdir error.
            errno = 0;
            item = readdir(stream.dir);
            if (!item)
                return errno;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        unsigned char kind = item->d_type;
        if (kind == DT_UNKNOWN) {
            struct stat facts;
            MountCall call(mount());
            // Anything neither folder nor link counts as a file; when fstatat fails the kind stays
            // unknown and both flags come out false.
            if (::fstatat(dirfd(stream.dir), item->d_name, &facts, AT_SYMLINK_NOFOLLOW) == 0)
                kind = S_ISDIR(facts.st_mode) ? DT_DIR : S_ISLNK(facts.st_mode) ? DT_LNK : DT_REG;
        }
        // The name points into the stream's buffer and holds only until the next readdir.
        entry(FolderEntry{item->d_name, kind == DT_DIR, kind == DT_LNK});
    }
}

int OpenFolder::mountOfItem(const std::string& name) {
    if (!_mountPointsRead) {
        // Built once per open, and only when an item is first asked about.
        _mountPointsRead = true;
        // Where the folder is, as the kernel names it (not the path asked for).
        char link[64], real[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor());
        const ssize_t length = ::readlink(link, real, sizeof real);
        std::vector<MountEntry> table;
        std::string error;
        if (length > 0 && readMountTable(processMountInfoPath(), table, error)) {
            const std::string folder(real, static_cast<std::size_t>(length));
            // Only mounts directly inside the folder count, keyed by their last part: folder
            // "/media" and a mount on "/media/usb" with id 42 give "usb" mapped to 42; the root
            // mount is left out.
            for (const MountEntry& entry : table)
                if (entry.target != "/" && parentOf(entry.target) == folder)
                    _mountPoints[entry.target.substr(entry.target.find_last_of('/') + 1)] = entry.id;
        }
    }
    const auto found = _mountPoints.find(name);
    return found == _mountPoints.end() ? mount() : found->second;
}

bool OpenFolder::version(FolderVersion& version) {
    struct stat facts;
    {
        MountCall call(mount());
        if (::fstat(descriptor(), &facts) != 0)
            return false;
    }
    constexpr std::int64_t nano = 1000000000;
    version.device = facts.st_dev;
    version.inode = facts.st_ino;
    // For example 3 seconds and 5 nanoseconds give 3000000005.
    version.modified = facts.st_mtim.tv_sec * nano + facts.st_mtim.tv_nsec;
    version.changed = facts.st_ctim.tv_sec * nano + facts.st_ctim.tv_nsec;
    return true;
}

bool OpenFolder::itemStatus(const std::string& name, PathStatus& status) {
    status = PathStatus();
    struct stat facts;
    {
        // A mount point's look is charged to the mount it leads into.
        MountCall call(mountOfItem(name));
        if (::fstatat(descriptor(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    }
    fillStatus(facts, status);
    return true;
}

int readFolderEntries(const std::string& folder, const std::function<void(const FolderEntry&)>& entry) {
    OpenFolder opened;
    const int failure = opened.open(folder);
    return failure ? failure : opened.read(entry);
}

} // namespace ZK::Platform
