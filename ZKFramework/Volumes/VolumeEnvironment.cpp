#include <ZKFramework/Volumes/VolumeEnvironment.h>

#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Platform/DiskSpace.h>
#include <ZKFramework/Volumes/DeviceFactsCache.h>

namespace ZK {

namespace {

// The figures of one reading, logging a mount that did not answer.
VolumeSpace takeSpace(const std::string& mountPoint, Platform::DiskSpaceStatus status,
                      const Platform::DiskSpace& space) {
    if (status == Platform::DiskSpaceStatus::TimedOut)
        Logger::getInstance().getComponent("Volumes")->warning(
            "No answer from the file system at ", mountPoint, " within ",
            Platform::kDiskSpaceDeadline.count(), " ms; its space is left unknown");
    VolumeSpace taken;
    taken.known = status == Platform::DiskSpaceStatus::Known;
    taken.capacity = space.capacity;
    taken.available = space.available;
    return taken;
}

class SystemVolumeEnvironment : public VolumeEnvironment {
public:
    bool readMountTable(std::vector<Platform::MountEntry>& table, std::string& error) const override {
        return Platform::readMountTable(Platform::processMountInfoPath(), table, error);
    }
    std::unique_ptr<Platform::MountTableWatch> watchMountTable(std::string& error) const override {
        return Platform::watchProcessMountTable(error);
    }
    Platform::BlockDeviceFacts readDeviceFacts(const Platform::MountEntry& mount) const override {
        return _deviceFacts.lookup(mount, [&mount] {
            // The type the kernel mounted is what the superblock most likely
            // says; a FUSE mount does not tell.
            const std::string hint = mount.fsType == "fuseblk" ? ""
                                     : mount.fsType == "ntfs3" ? "ntfs"
                                                               : mount.fsType;
            return Platform::readBlockDeviceFacts(mount.source, mount.major, mount.minor, hint);
        });
    }
    void readDiskSpaces(const std::vector<std::string>& mountPoints, std::vector<VolumeSpace>& out,
                        const std::function<void()>& meanwhile) const override {
        // A thread or two read them all: a thread for each would cost more
        // than the calls themselves.
        std::vector<Platform::DiskSpace> spaces;
        const std::vector<Platform::DiskSpaceStatus> statuses =
            Platform::readMountsDiskSpace(mountPoints, spaces, Platform::kDiskSpaceDeadline, meanwhile);
        out.assign(mountPoints.size(), VolumeSpace());
        for (std::size_t i = 0; i < mountPoints.size(); ++i)
            out[i] = takeSpace(mountPoints[i], statuses[i], spaces[i]);
    }

private:
    // The facts are kept while this table is watched; without a watch they
    // are simply not kept, so the reason is not needed.
    std::unique_ptr<Platform::MountTableWatch> watchForKeptFacts() const {
        std::string unused;
        return watchMountTable(unused);
    }

    mutable DeviceFactsCache _deviceFacts{[this] { return watchForKeptFacts(); }, kDeviceFactsLifetime};
};

} // namespace

bool VolumeEnvironment::readDiskSpace(const std::string& mountPoint, std::uint64_t& capacity,
                                      std::uint64_t& available) const {
    Platform::DiskSpace space;
    const VolumeSpace taken = takeSpace(mountPoint, Platform::readMountDiskSpace(mountPoint, space), space);
    capacity = taken.capacity;
    available = taken.available;
    return taken.known;
}

void VolumeEnvironment::readDiskSpaces(const std::vector<std::string>& mountPoints,
                                       std::vector<VolumeSpace>& out,
                                       const std::function<void()>& meanwhile) const {
    if (meanwhile)
        meanwhile();
    out.assign(mountPoints.size(), VolumeSpace());
    for (std::size_t i = 0; i < mountPoints.size(); ++i)
        out[i].known = readDiskSpace(mountPoints[i], out[i].capacity, out[i].available);
}

const VolumeEnvironment& VolumeEnvironment::system() {
    static const SystemVolumeEnvironment environment;
    return environment;
}

} // namespace ZK
