/*
 * Passes every query on to the real system unchanged except the device facts. A mount whose source
 * is exactly removableDevice is reported as removable, on top of whatever the machine itself
 * reports.
 */
#include "OneRemovableDevice.h"

namespace ZK::Test {

bool OneRemovableDevice::readMountTable(std::vector<Platform::MountEntry>& table, std::string& error) const {
    return system().readMountTable(table, error);
}

std::unique_ptr<Platform::MountTableWatch> OneRemovableDevice::watchMountTable(std::string& error) const {
    return system().watchMountTable(error);
}

bool OneRemovableDevice::readDiskSpace(const std::string& mountPoint, std::uint64_t& capacity,
                                       std::uint64_t& available) const {
    return system().readDiskSpace(mountPoint, capacity, available);
}

Platform::BlockDeviceFacts OneRemovableDevice::readDeviceFacts(const Platform::MountEntry& mount) const {
    Platform::BlockDeviceFacts facts = system().readDeviceFacts(mount);
    // This only ever turns removable on, never off.
    facts.removable = facts.removable || mount.source == removableDevice;
    return facts;
}

} // namespace ZK::Test
