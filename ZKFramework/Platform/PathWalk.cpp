/*
 * Resolves an absolute path by hand. It starts from an O_PATH handle on "/" and opens each name
 * with O_NOFOLLOW inside a MountCall for the mount of the folder being looked into. Each link it
 * meets is read inside a MountCall for the link's own mount, and the link's text is spliced in
 * front of the names still to walk. mountIdOf learns mount ids from /proc/self/fdinfo, without a
 * call into the file system. The walk leaves the final item and its mount in the WalkedPath, and
 * status looks at the item under a MountCall of that mount.
 */
#include <ZKFramework/Platform/PathWalk.h>

#include <ZKFramework/Platform/MountCall.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZK::Platform {

namespace {

// Counts links followed over the whole walk, not per name; one more than this gives ELOOP.
constexpr int kMaxLinks = 40;

// The names of a path, in order, in front of what is left to walk.
void pushNames(const std::string& path, std::deque<std::string>& names) {
    std::deque<std::string> mine;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Empty names from doubled or trailing slashes are dropped: "a//b/" gives a, b.
        if (end > start)
            mine.emplace_back(path, start, end - start);
        start = end + 1;
    }
    // For example, with [c] left and a link whose text is "x/y", the names become [x, y, c].
    names.insert(names.begin(), mine.begin(), mine.end());
}

// The link's text; false when the item is no link.
bool linkText(int item, int mount, std::string& text) {
    char buffer[PATH_MAX];
    ssize_t length;
    {
        MountCall call(mount);
        // An empty path makes readlinkat read the item the descriptor names; an item that is no
        // link fails.
        length = ::readlinkat(item, "", buffer, sizeof buffer);
    }
    if (length < 0)
        return false;
    text.assign(buffer, static_cast<std::size_t>(length));
    return true;
}

} // namespace

int mountIdOf(int descriptor) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fdinfo/%d", descriptor);
    const FileDescriptor info(::open(name, O_RDONLY | O_CLOEXEC));
    if (!info.isOpen())
        return -1;
    char text[512];
    const ssize_t length = readFull(info.get(), text, sizeof text - 1);
    if (length <= 0)
        return -1;
    text[length] = '\0';
    const char* found = std::strstr(text, "mnt_id:");
    // Skips the 7 characters of "mnt_id:" and parses the number after it; the result is -1 when
    // the field is absent.
    return found ? std::atoi(found + 7) : -1;
}

void fillStatus(const struct ::stat& facts, PathStatus& status) {
    status.exists = true;
    status.regularFile = S_ISREG(facts.st_mode);
    status.directory = S_ISDIR(facts.st_mode);
    status.size = static_cast<std::uint64_t>(facts.st_size);
    // Whole seconds only; the nanoseconds are dropped.
    status.modified = static_cast<std::int64_t>(facts.st_mtim.tv_sec);
}

int WalkedPath::walk(const std::string& path, bool followLast) {
    if (path.empty() || path[0] != '/')
        return EINVAL;
    FileDescriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen())
        return errno;
    const int rootMount = mountIdOf(root.get());
    // A copy, so that root stays open for absolute link targets.
    FileDescriptor at(::dup(root.get()));
    int mount = rootMount;
    std::deque<std::string> names;
    pushNames(path, names);
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        // ".." is not special: openat resolves it against the current folder.
        if (name == ".")
            continue;
        int next;
        {
            // Charged to the mount of the folder being looked into, since that is where a hang
            // would happen.
            MountCall call(mount);
            next = ::openat(at.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0)
            return errno;
        FileDescriptor item(next);
        const int itemMount = mountIdOf(item.get());
        std::string target;
        // A final link is followed only with followLast; otherwise it becomes the item itself.
        if ((!names.empty() || followLast) && linkText(item.get(), itemMount, target)) {
            if (++links > kMaxLinks)
                return ELOOP;
            pushNames(target, names);
            // An absolute target restarts from root; a relative one stays in the folder that holds
            // the link.
            if (!target.empty() && target[0] == '/') {
                at = FileDescriptor(::dup(root.get()));
                mount = rootMount;
            }
            continue;
        }
        at = std::move(item);
        mount = itemMount;
    }
    _item = std::move(at);
    _mount = mount;
    return 0;
}

bool WalkedPath::status(PathStatus& status) const {
    status = PathStatus();
    struct stat facts;
    {
        MountCall call(_mount);
        // AT_EMPTY_PATH with AT_SYMLINK_NOFOLLOW looks at the O_PATH item itself, even when it is
        // a link.
        if (::fstatat(_item.get(), "", &facts, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    }
    fillStatus(facts, status);
    return true;
}

} // namespace ZK::Platform
