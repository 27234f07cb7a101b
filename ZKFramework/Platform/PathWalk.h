#pragma once

#include <ZKFramework/Platform/FileAccess.h>
#include <ZKFramework/Platform/FileDescriptor.h>

#include <string>
#include <sys/stat.h>

namespace ZK::Platform {

// The id the kernel gives the mount that holds an open descriptor (read from
// the process's descriptor table, never from the file system); -1 when
// unknown.
int mountIdOf(int descriptor);

// An item reached by walking its absolute path one name at a time, following
// the links met on the way itself (at most 40): each look-up is a MountCall
// of the mount it looks into, so a call that hangs is charged to the mount
// where it hangs, whether a parent, a link or a mount point led there.
class WalkedPath {
public:
    // 0, or the errno value that stopped the walk. A final link is followed
    // only with followLast. Raises CallRefused as MountCall does.
    int walk(const std::string& path, bool followLast);
    // The item, opened for nothing but naming it (O_PATH).
    int descriptor() const { return _item.get(); }
    // The id of the mount holding the item.
    int mount() const { return _mount; }
    // One look at the item itself (a final link not followed: the link).
    bool status(PathStatus& status) const;

private:
    FileDescriptor _item;
    int _mount = -1;
};

// The facts of one look, as statPath gives them, from a stat record.
void fillStatus(const struct ::stat& facts, PathStatus& status);

} // namespace ZK::Platform
