#include "Volumes/VolumeEnvironment.h"

#include "Files/FileActionHelper.h"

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
    bool readDiskSpace(const std::string& mountPoint, std::uint64_t& capacity,
                       std::uint64_t& available) const override {
        return FileActionHelper::GetDiskSpace(mountPoint, capacity, available);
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

const VolumeEnvironment& VolumeEnvironment::system() {
    static const SystemVolumeEnvironment environment;
    return environment;
}

} // namespace ZK
