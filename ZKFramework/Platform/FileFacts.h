#pragma once

#include <ZKFramework/Platform/FileAccess.h>
#include <ZKFramework/Platform/PathWalk.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZK::Platform {

// A time a file system keeps, to the nanosecond.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

// Everything one look (statx) at an item tells, a final link not followed.
struct FileFacts {
    // "file", "folder", "link", "fifo", "socket", "character device",
    // "block device".
    const char* kind = "file";
    std::uint64_t size = 0;
    // The permission bits with set-id and sticky bits (mode & 07777).
    unsigned permissions = 0;
    unsigned user = 0, group = 0;
    FileTime modified, accessed, changed, created;
    // Whether the file system keeps when the item was made.
    bool hasCreated = false;
};

// Facts of an item reached by a walk, as a MountCall of its mount; false
// (errno set) when it cannot be looked at.
bool readFileFacts(const WalkedPath& item, FileFacts& facts);

// Where a link leads, as written in it; false (errno set) when the item is
// no link or it cannot be read.
bool readLinkTarget(const WalkedPath& item, std::string& target);

// Whether the process, with its effective user and groups, may access the
// walked item that way (a final link not followed); a file system mounted
// read-only refuses writing.
bool mayAccess(const WalkedPath& item, Access access);

// Up to size bytes from the start of a regular file reached by the walk
// (opened again from its descriptor, without waiting); the count read, 0
// when the item is no regular file or cannot be read.
std::size_t readFileHead(const WalkedPath& item, char* buffer, std::size_t size);

// The mount point and file system type of a mount id; false when the mount
// table does not name it.
bool describeMount(int mount, std::string& mountPoint, std::string& fsType, bool& readOnly);

} // namespace ZK::Platform
