#include "Platform/BlockDevice.h"

#include <blkid/blkid.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <linux/cdrom.h>
#include <memory>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace ZK::Platform {

namespace {

struct UdevDeleter {
    void operator()(udev* context) const { udev_unref(context); }
};
struct UdevDeviceDeleter {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
struct ProbeDeleter {
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};

std::string text(const char* value) {
    return value != nullptr ? value : "";
}

std::string trimmed(std::string value) {
    const size_t first = value.find_first_not_of(" \t\n");
    const size_t last = value.find_last_not_of(" \t\n");
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

// Reads label and type from the superblock; false when the device cannot be
// opened (not permitted, gone).
bool probeSuperblock(const std::string& deviceNode, BlockDeviceFacts& facts) {
    std::unique_ptr<blkid_struct_probe, ProbeDeleter> probe(
        blkid_new_probe_from_filename(deviceNode.c_str()));
    if (!probe)
        return false;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
    if (blkid_do_safeprobe(probe.get()) == 0) {
        const char* value = nullptr;
        if (blkid_probe_lookup_value(probe.get(), "LABEL", &value, nullptr) == 0)
            facts.label = text(value);
        if (blkid_probe_lookup_value(probe.get(), "TYPE", &value, nullptr) == 0)
            facts.fsType = text(value);
    }
    return true;
}

// The serial number the udev database recorded, else the nearest parent
// device (USB device, NVMe controller) that shows one in sysfs.
std::string findSerial(udev_device* device) {
    std::string serial = text(udev_device_get_property_value(device, "ID_SERIAL_SHORT"));
    for (udev_device* current = device; serial.empty() && current != nullptr;
         current = udev_device_get_parent(current))
        serial = trimmed(text(udev_device_get_sysattr_value(current, "serial")));
    return serial;
}

dev_t deviceNumber(const std::string& deviceNode, unsigned majorNumber, unsigned minorNumber) {
    struct stat status = {};
    if (majorNumber == 0 && ::stat(deviceNode.c_str(), &status) == 0 && S_ISBLK(status.st_mode))
        return status.st_rdev;
    return makedev(majorNumber, minorNumber);
}

bool sendScsiCommand(int descriptor, unsigned char (&command)[6]) {
    unsigned char sense[32] = {};
    sg_io_hdr_t request = {};
    request.interface_id = 'S';
    request.cmd_len = sizeof command;
    request.mx_sb_len = sizeof sense;
    request.dxfer_direction = SG_DXFER_NONE;
    request.cmdp = command;
    request.sbp = sense;
    request.timeout = 10000;
    return ::ioctl(descriptor, SG_IO, &request) == 0 && request.status == 0 && request.host_status == 0 &&
           request.driver_status == 0;
}

} // namespace

BlockDeviceFacts readBlockDeviceFacts(const std::string& deviceNode, unsigned majorNumber,
                                      unsigned minorNumber) {
    BlockDeviceFacts facts;
    const bool probed = probeSuperblock(deviceNode, facts);

    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context)
        return facts;
    std::unique_ptr<udev_device, UdevDeviceDeleter> device(
        udev_device_new_from_devnum(context.get(), 'b', deviceNumber(deviceNode, majorNumber, minorNumber)));
    if (!device)
        return facts;
    if (!probed) {
        facts.label = text(udev_device_get_property_value(device.get(), "ID_FS_LABEL"));
        facts.fsType = text(udev_device_get_property_value(device.get(), "ID_FS_TYPE"));
    }
    udev_device* disk = device.get();
    if (text(udev_device_get_devtype(device.get())) == "partition") {
        facts.partition = std::atoi(text(udev_device_get_sysattr_value(device.get(), "partition")).c_str());
        disk = udev_device_get_parent_with_subsystem_devtype(device.get(), "block", "disk");
    }
    if (disk != nullptr) {
        facts.removable = text(udev_device_get_sysattr_value(disk, "removable")) == "1";
        facts.diskNode = text(udev_device_get_devnode(disk));
        facts.serial = findSerial(disk);
    }
    return facts;
}

bool isBlockDeviceNode(const std::string& path) {
    struct stat status = {};
    return ::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode);
}

bool readDiskSpace(const std::string& path, std::uint64_t& capacity, std::uint64_t& available) {
    struct statvfs figures = {};
    if (::statvfs(path.c_str(), &figures) != 0) {
        capacity = available = 0;
        return false;
    }
    capacity = static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize;
    available = static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
    return true;
}

bool unmountRetryingWhileBusy(const std::string& mountPoint, int attempts, int intervalMs,
                              std::string& error) {
    for (int attempt = 1;; ++attempt) {
        if (::umount2(mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0)
            return true;
        const int failure = errno;
        if (failure != EBUSY || attempt >= attempts) {
            error = std::strerror(failure);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
}

bool ejectMedium(const std::string& diskNode) {
    const int descriptor = ::open(diskNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool ejected = ::ioctl(descriptor, CDROMEJECT, 0) == 0;
    if (!ejected) {
        unsigned char allowRemoval[6] = {0x1E, 0, 0, 0, 0, 0};
        unsigned char startStopEject[6] = {0x1B, 0, 0, 0, 0x02, 0};
        sendScsiCommand(descriptor, allowRemoval);
        ejected = sendScsiCommand(descriptor, startStopEject);
    }
    ::close(descriptor);
    return ejected;
}

} // namespace ZK::Platform
