#pragma once

#include "Volumes/VolumeEnvironment.h"

#include <string>

namespace ZK {

// Ejects the removable volume mounted at a mount point: unmounts it, trying
// again while it is busy (20 tries, 500 ms apart), then asks its disk to
// eject the medium when no other mount of that disk remains. True when the
// volume was unmounted. False, with nothing done, when the path is not the
// mount point of a volume on a removable block device.
bool ejectRemovableVolume(const std::string& mountPoint,
                          const VolumeEnvironment& environment = VolumeEnvironment::system());

} // namespace ZK
