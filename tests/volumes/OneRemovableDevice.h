#pragma once

#include <ZKFramework/Volumes/VolumeEnvironment.h>

#include <string>

namespace ZK::Test {

// The machine as it is, except that one block device counts as removable:
// a test's loop device stands for a stick. Every other rule of an eject
// meets the real mount table and devices.
class OneRemovableDevice : public VolumeEnvironment {
public:
    explicit OneRemovableDevice(std::string device = "") : removableDevice(std::move(device)) {}

    bool readMountTable(std::vector<Platform::MountEntry>& table, std::string& error) const override;
    std::unique_ptr<Platform::MountTableWatch> watchMountTable(std::string& error) const override;
    bool readDiskSpace(const std::string& mountPoint, std::uint64_t& capacity,
                       std::uint64_t& available) const override;
    Platform::BlockDeviceFacts readDeviceFacts(const Platform::MountEntry& mount) const override;

    // The device node ("/dev/loop3").
    std::string removableDevice;
};

} // namespace ZK::Test
