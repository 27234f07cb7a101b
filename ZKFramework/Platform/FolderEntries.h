#pragma once

#include <ZKFramework/Platform/PathWalk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace ZK::Platform {

// One entry of a folder, as the file system gives it with the entry.
struct FolderEntry {
    const char* name;
    bool isDirectory;
    bool isLink;
};

// What changes when an entry of a folder is made, removed or renamed: the
// folder's identity and its change times to the nanosecond.
struct FolderVersion {
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified = 0, changed = 0;
    bool operator==(const FolderVersion& other) const {
        return device == other.device && inode == other.inode && modified == other.modified &&
               changed == other.changed;
    }
};

// A folder reached by a WalkedPath (links on the way followed) and opened
// for reading. Every call is a MountCall of the mount it goes into, and no
// call follows a link or looks into the folder's items' own file systems
// but itemStatus of a mount point, charged to that mount.
class OpenFolder {
public:
    // 0, or the errno value that stopped it.
    int open(const std::string& path);
    int mount() const { return _folder.mount(); }
    int descriptor() const { return _folder.descriptor(); }
    // Reads the entries in the order the system gives them, the kind of
    // each where the file system tells it with the entry; an entry of
    // unknown kind is looked at without following a link. "." and ".." are
    // left out. 0, or the errno value that stopped the reading.
    int read(const std::function<void(const FolderEntry&)>& entry);
    // The folder's version now; false when it cannot be looked at.
    bool version(FolderVersion& version);
    // One look at an item of the folder, without following a link.
    bool itemStatus(const std::string& name, PathStatus& status);
    // Whether the item is a mount point (its look goes into another mount).
    bool isMountPoint(const std::string& name) { return mountOfItem(name) != mount(); }

private:
    // The mount of the item name: its own when it is a mount point.
    int mountOfItem(const std::string& name);

    WalkedPath _folder;
    bool _mountPointsRead = false;
    std::map<std::string, int> _mountPoints;
};

// Opens the folder and reads its entries (OpenFolder::open, then read).
int readFolderEntries(const std::string& folder, const std::function<void(const FolderEntry&)>& entry);

} // namespace ZK::Platform
