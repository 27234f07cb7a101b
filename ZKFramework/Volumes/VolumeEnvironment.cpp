#include "Volumes/VolumeEnvironment.h"

#include "Logging/Logger.h"
#include "Platform/DiskSpace.h"

namespace ZK {

namespace {

class SystemVolumeEnvironment : public VolumeEnvironment {
public:
    bool readMountTable(std::vector<Platform::MountEntry>& table, std::string& error) const override {
        return Platform::readMountTable(Platform::processMountInfoPath(), table, error);
    }
    std::unique_ptr<Platform::MountTableWatch> watchMountTable(std::string& error) const override {
        return Platform::watchProcessMountTable(error);
    }
    Platform::BlockDeviceFacts readDeviceFacts(const Platform::MountEntry& mount) const override {
        // The type the kernel mounted is what the superblock most likely says;
        // a FUSE mount does not tell.
        const std::string hint = mount.fsType == "fuseblk" ? ""
                                 : mount.fsType == "ntfs3" ? "ntfs"
                                                           : mount.fsType;
        return Platform::readBlockDeviceFacts(mount.source, mount.major, mount.minor, hint);
    }
};

} // namespace

bool VolumeEnvironment::readDiskSpace(const std::string& mountPoint, std::uint64_t& capacity,
                                      std::uint64_t& available) const {
    Platform::DiskSpace space;
    const Platform::DiskSpaceStatus status = Platform::readDiskSpace(mountPoint, space);
    if (status == Platform::DiskSpaceStatus::TimedOut)
        Logger::getInstance().getComponent("Volumes")->warning(
            "No answer from the file system at ", mountPoint, " within ",
            Platform::kDiskSpaceDeadline.count(), " ms; its space is left unknown");
    capacity = space.capacity;
    available = space.available;
    return status == Platform::DiskSpaceStatus::Known;
}

const VolumeEnvironment& VolumeEnvironment::system() {
    static const SystemVolumeEnvironment environment;
    return environment;
}

} // namespace ZK
