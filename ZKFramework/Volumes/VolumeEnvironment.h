#pragma once

#include <ZKFramework/Platform/BlockDevice.h>
#include <ZKFramework/Platform/MountTable.h>
#include <ZKFramework/Platform/MountTableWatch.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZK {

// A volume's size and the room left on it, when its file system told.
struct VolumeSpace {
    // Whether the file system answered; the figures are 0 when not.
    bool known = false;
    // The file system's size in bytes.
    std::uint64_t capacity = 0;
    // The bytes this user may still write.
    std::uint64_t available = 0;
};

// Where volume descriptions come from: a mount table with its change
// notices, the space figures of a mount point and the facts of a block
// device. system() is the running machine; tests substitute a mountinfo
// fixture file and fixed figures.
class VolumeEnvironment {
public:
    virtual ~VolumeEnvironment() = default;

    // The mount table's entries; false, with the reason in error, when it cannot be read.
    virtual bool readMountTable(std::vector<Platform::MountEntry>& table, std::string& error) const = 0;
    // Null, with the reason in error, when the table cannot be watched.
    virtual std::unique_ptr<Platform::MountTableWatch> watchMountTable(std::string& error) const = 0;
    // The space figures of a mount point within Platform::kDiskSpaceDeadline
    // (the machine's own, unless a test substitutes figures). A mount that
    // does not answer in time gives false, its figures unknown, and is
    // logged once while its call is stuck; calls for it meanwhile answer
    // false at once.
    virtual bool readDiskSpace(const std::string& mountPoint, std::uint64_t& capacity,
                               std::uint64_t& available) const;
    // The space figures of several mount points, by the same rules; out[i]
    // belongs to mountPoints[i]. meanwhile (when given) runs once on the
    // calling thread, while the figures are being read where the machine
    // reads them elsewhere. Unless overridden: meanwhile, then one
    // readDiskSpace each.
    virtual void readDiskSpaces(const std::vector<std::string>& mountPoints, std::vector<VolumeSpace>& out,
                                const std::function<void()>& meanwhile = {}) const;
    // What the mount's device tells about itself.
    virtual Platform::BlockDeviceFacts readDeviceFacts(const Platform::MountEntry& mount) const = 0;

    // This process's mount table and the real devices.
    static const VolumeEnvironment& system();
};

} // namespace ZK
