#include <ZKFramework/Platform/BlockDevice.h>

#include <algorithm>
#include <blkid/blkid.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <linux/cdrom.h>
#include <memory>
#include <mutex>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace ZK::Platform {

namespace {

struct ProbeDeleter {
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};
struct UdevDeleter {
    void operator()(udev* context) const { udev_unref(context); }
};
struct UdevDeviceDeleter {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

std::string text(const char* value) {
    return value != nullptr ? value : "";
}

// The first line of a sysfs attribute, blanks around it removed; empty when
// the attribute does not exist.
std::string readAttribute(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return "";
    char buffer[256];
    const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
    ::close(descriptor);
    std::string value(buffer, length > 0 ? static_cast<size_t>(length) : 0);
    value = value.substr(0, value.find('\n'));
    const size_t first = value.find_first_not_of(" \t");
    const size_t last = value.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

std::string parentFolder(const std::string& path) {
    return path.substr(0, path.find_last_of('/'));
}

// Reads label and type from the superblock, trying only the given type when
// there is one. False when the device cannot be opened.
bool probeSuperblock(const std::string& deviceNode, const char* onlyType, BlockDeviceFacts& facts) {
    std::unique_ptr<blkid_struct_probe, ProbeDeleter> probe(
        blkid_new_probe_from_filename(deviceNode.c_str()));
    if (!probe)
        return false;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
    if (onlyType != nullptr) {
        char* types[] = {const_cast<char*>(onlyType), nullptr};
        blkid_probe_filter_superblocks_type(probe.get(), BLKID_FLTR_ONLYIN, types);
    }
    if (blkid_do_safeprobe(probe.get()) == 0) {
        const char* value = nullptr;
        if (blkid_probe_lookup_value(probe.get(), "LABEL", &value, nullptr) == 0)
            facts.label = text(value);
        if (blkid_probe_lookup_value(probe.get(), "TYPE", &value, nullptr) == 0)
            facts.fsType = text(value);
    }
    return true;
}

// What the udev database recorded for the device (filled by the system's
// device manager; absent in containers and early boot).
void readUdevProperties(dev_t device, bool wantLabel, BlockDeviceFacts& facts) {
    // libudev fills process-wide state (its hashing seed) on first use
    // without a lock of its own, and the volume monitor and request threads
    // both get here: one at a time.
    static std::mutex udevLock;
    std::lock_guard<std::mutex> lock(udevLock);
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context)
        return;
    std::unique_ptr<udev_device, UdevDeviceDeleter> entry(
        udev_device_new_from_devnum(context.get(), 'b', device));
    if (!entry)
        return;
    if (wantLabel) {
        facts.label = text(udev_device_get_property_value(entry.get(), "ID_FS_LABEL"));
        facts.fsType = text(udev_device_get_property_value(entry.get(), "ID_FS_TYPE"));
    }
    if (facts.serial.empty())
        facts.serial = text(udev_device_get_property_value(entry.get(), "ID_SERIAL_SHORT"));
}

dev_t deviceNumber(const std::string& deviceNode, unsigned majorNumber, unsigned minorNumber) {
    struct stat status = {};
    if (majorNumber == 0 && ::stat(deviceNode.c_str(), &status) == 0 && S_ISBLK(status.st_mode))
        return status.st_rdev;
    return makedev(majorNumber, minorNumber);
}

// Partition, whole disk, removable flag and serial from the device's sysfs
// folder. False when sysfs does not know the device.
bool readSysfsFacts(dev_t device, BlockDeviceFacts& facts, bool& virtualDevice) {
    std::string disk = sysfsBlockFolder(major(device), minor(device));
    if (disk.empty())
        return false;
    const std::string partition = readAttribute(disk + "/partition");
    if (!partition.empty()) {
        facts.partition = std::atoi(partition.c_str());
        disk = parentFolder(disk);
    }
    facts.removable = readAttribute(disk + "/removable") == "1";
    facts.diskNode = "/dev/" + disk.substr(disk.find_last_of('/') + 1);
    // Loop devices and their like have no hardware and so no serial number.
    virtualDevice = disk.compare(0, std::strlen("/sys/devices/virtual/"), "/sys/devices/virtual/") == 0;
    // The serial number sits on the disk (virtio) or on a device above it
    // (the USB device, the NVMe controller).
    for (std::string folder = disk;
         !virtualDevice && facts.serial.empty() && folder.size() > std::strlen("/sys/devices");
         folder = parentFolder(folder))
        facts.serial = readAttribute(folder + "/serial");
    return true;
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

std::string sysfsBlockFolder(unsigned majorNumber, unsigned minorNumber) {
    // The kernel's link is relative ("../../devices/..."): one readlink and
    // a walk through its pieces, instead of a readlink for each folder on
    // the way that resolving it in full would take.
    const std::string linkFolder = "/sys/dev/block";
    const std::string link =
        linkFolder + "/" + std::to_string(majorNumber) + ":" + std::to_string(minorNumber);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return "";
    const std::string relative(target, static_cast<std::size_t>(length));
    std::string folder = relative[0] == '/' ? "" : linkFolder;
    for (std::size_t start = 0; start <= relative.size();) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string piece = relative.substr(start, end - start);
        if (piece == "..")
            folder.erase(std::min(folder.find_last_of('/'), folder.size()));
        else if (!piece.empty() && piece != ".")
            folder += "/" + piece;
        start = end + 1;
    }
    return folder;
}

BlockDeviceFacts readBlockDeviceFacts(const std::string& deviceNode, unsigned majorNumber,
                                      unsigned minorNumber, const std::string& fsTypeHint) {
    BlockDeviceFacts facts;
    bool opened = probeSuperblock(deviceNode, fsTypeHint.empty() ? nullptr : fsTypeHint.c_str(), facts);
    if (opened && facts.fsType.empty() && !fsTypeHint.empty())
        opened = probeSuperblock(deviceNode, nullptr, facts);

    const dev_t device = deviceNumber(deviceNode, majorNumber, minorNumber);
    bool virtualDevice = false;
    const bool inSysfs = readSysfsFacts(device, facts, virtualDevice);
    // A real disk's serial may only be in the udev database (SATA and SCSI
    // disks show it in no plain sysfs attribute).
    if (!opened || (inSysfs && facts.serial.empty() && !virtualDevice))
        readUdevProperties(device, !opened, facts);
    return facts;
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
