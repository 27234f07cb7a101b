#pragma once

#include <ZKFramework/Volumes/VolumeEnvironment.h>

#include <string>

namespace ZK {

// Ejects the removable volume that holds path (its mount point, or any file
// or folder on it; the folders above the last name are resolved, the last
// name itself is not followed, so a link on the volume names that volume,
// and a path under a mount inside the volume names the inner one): unmounts it, trying
// again while it is busy (20 tries, 500 ms apart), then releases its disk
// when no other mount of that disk remains. The desktop's disk service does
// it where it answers on the system bus and describes the volume (powering
// a removable drive off, else ejecting the medium); elsewhere the volume is
// unmounted directly and the disk asked to eject its medium, which needs
// root. True when the volume was unmounted. False, with nothing done, when
// the path is not on a volume of a removable block device;
// false, with the reason in the "VolumeEject" log, when the service refuses
// or the unmount fails.
bool ejectRemovableVolume(const std::string& path,
                          const VolumeEnvironment& environment = VolumeEnvironment::system());

// The same, with why the volume was not ejected in reason for the user: what
// the path is not, or the service's or the system's own words ("Error
// unmounting /dev/sdb1: target is busy"). Empty when the volume was
// unmounted (a drive that stays is only logged).
bool ejectRemovableVolume(const std::string& path, std::string& reason,
                          const VolumeEnvironment& environment = VolumeEnvironment::system());

} // namespace ZK
