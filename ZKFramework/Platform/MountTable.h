#pragma once

#include <string>
#include <vector>

namespace ZK::Platform {

// One line of a mount table in the kernel's mountinfo format.
struct MountEntry {
    // The mount's id.
    int id = 0;
    // The device number's major part.
    unsigned major = 0;
    // The device number's minor part.
    unsigned minor = 0;
    // The folder of the file system that is mounted here ("/" for all of it).
    std::string root;
    // The mount point.
    std::string target;
    // The file system's type name.
    std::string fsType;
    // What is mounted (a device, a server's share, a name).
    std::string source;
    // The file system's own options ("subvol=/@home", "addr=10.0.0.2", ...).
    std::string fsOptions;
    // Whether the mount is read-only.
    bool readOnly = false;
};

// The mount table of this process, as the kernel shows it.
const char* processMountInfoPath();

// Reads a table in mountinfo format, in the file's order; a line that is not
// a mount is passed over.
// False, with a reason in error, when the file cannot be read.
bool readMountTable(const std::string& mountInfoPath, std::vector<MountEntry>& out, std::string& error);

// The mount that holds an absolute path: the entry with the longest mount
// point that is the path or one of its parent folders; of equal mount points
// the last one (it hides those mounted before it). Null when none holds it.
const MountEntry* findMountHolding(const std::vector<MountEntry>& table, const std::string& path);

// True for file systems that hold no storage of their own (proc, sysfs,
// tmpfs, cgroup, overlay, ...).
bool isPseudoFileSystem(const std::string& fsType);

// The value of one option in an option text such as "rw,subvol=/@home";
// false when the option is absent.
bool findMountOption(const std::string& options, const char* name, std::string& value);

} // namespace ZK::Platform
