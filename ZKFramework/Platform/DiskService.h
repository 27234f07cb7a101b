#pragma once

#include <string>

namespace ZK::Platform {

// What the desktop's disk service (UDisks2 on the system bus) made of an
// eject.
struct DiskServiceEject {
    enum class Outcome {
        // No disk service answers on the system bus, or none of its objects
        // has a file system mounted at the mount point; nothing was done.
        NotServed,
        // The file system was unmounted.
        Unmounted,
        // The service refused or failed to unmount; the file system stays
        // mounted.
        Refused,
    };
    Outcome outcome = Outcome::NotServed;
    // NotServed: why the service could not serve it. Refused: the service's
    // reason. Unmounted: why the drive was not released afterwards; empty
    // when it was, or when there was nothing to release.
    std::string reason;
};

// Unmounts the file system mounted at mountPoint through the disk service,
// asking again while the service reports it busy (up to attempts times,
// intervalMs apart), never with interactive authorisation (a refusal is the
// answer). Then, unless another file system of the same drive is still
// mounted, powers the drive off where it is removable and can be powered
// off, else ejects its medium where it can; the outcome of that step does
// not change the answer.
DiskServiceEject ejectThroughDiskService(const std::string& mountPoint, int attempts, int intervalMs);

} // namespace ZK::Platform
