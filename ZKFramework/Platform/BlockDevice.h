#pragma once

#include <string>

namespace ZK::Platform {

// What the system knows about the block device of a mount.
struct BlockDeviceFacts {
    // The file-system label and type name found on the device; empty when
    // it has none or cannot be read.
    std::string label;
    // The file system's type name found on the device.
    std::string fsType;
    // The storage device's serial number; empty when it reports none.
    std::string serial;
    // The partition number; 0 when the device is a whole disk.
    int partition = 0;
    // The disk reports removable media.
    bool removable = false;
    // The whole disk's device node ("/dev/sdb" for /dev/sdb1); empty when
    // the device is unknown to sysfs.
    std::string diskNode;
};

// Facts about the block device behind a mount. Label and type come from the
// device's superblock through libblkid, probing the mounted type first
// (fsTypeHint) and every known type when that finds nothing; from the udev
// database when the device cannot be opened (no permission). Partition,
// removable flag and whole disk come from sysfs, the serial from the
// nearest sysfs device that shows one, else from the udev database. The
// number is the device number of the mount; 0:n numbers (btrfs, for one)
// are replaced by the node's own number.
BlockDeviceFacts readBlockDeviceFacts(const std::string& deviceNode, unsigned major, unsigned minor,
                                      const std::string& fsTypeHint);

// The device's folder in sysfs ("/sys/devices/.../block/sda/sda1"); empty
// when sysfs does not know the device.
std::string sysfsBlockFolder(unsigned major, unsigned minor);

// Unmounts a mount point, trying again while it is busy: up to attempts
// tries, intervalMs apart. False with the last error in error otherwise.
bool unmountRetryingWhileBusy(const std::string& mountPoint, int attempts, int intervalMs,
                              std::string& error);

// Asks a whole disk to let its medium go and eject it (the optical-drive
// request, else the SCSI start/stop request with the eject bit).
bool ejectMedium(const std::string& diskNode);

} // namespace ZK::Platform
