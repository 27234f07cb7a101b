#include "Volumes/VolumeEject.h"

#include "Logging/Logger.h"
#include "Platform/DiskService.h"
#include "Volumes/VolumeQuery.h"

#include <filesystem>

namespace ZK {

namespace {

const int kUnmountAttempts = 20;
const int kUnmountIntervalMs = 500;

bool diskStillMounted(const VolumeEnvironment& environment, const std::string& diskNode) {
    std::vector<Platform::MountEntry> table;
    std::string error;
    if (!environment.readMountTable(table, error))
        return true; // unknown: leave the medium in
    for (const Platform::MountEntry& mount : table) {
        if (isVolumeSource(mount) && !isNetworkFileSystem(mount.fsType) &&
            environment.readDeviceFacts(mount).diskNode == diskNode)
            return true;
    }
    return false;
}

} // namespace

bool ejectRemovableVolume(const std::string& mountPoint, const VolumeEnvironment& environment) {
    if (mountPoint.empty() || mountPoint[0] != '/')
        return false;
    std::error_code failure;
    const std::string resolved = std::filesystem::weakly_canonical(mountPoint, failure).string();
    std::vector<Platform::MountEntry> table;
    std::string error;
    if (failure || !environment.readMountTable(table, error))
        return false;
    const Platform::MountEntry* mount = Platform::findMountHolding(table, resolved);
    if (mount == nullptr || mount->target != resolved || !isVolumeSource(*mount) ||
        isNetworkFileSystem(mount->fsType))
        return false;
    const Platform::BlockDeviceFacts facts = environment.readDeviceFacts(*mount);
    if (!facts.removable)
        return false;
    // The disk service may unmount for the desktop's user; the direct way
    // needs root.
    LoggingComponent* log = Logger::getInstance().getComponent("VolumeEject");
    const Platform::DiskServiceEject served =
        Platform::ejectThroughDiskService(mount->target, kUnmountAttempts, kUnmountIntervalMs);
    switch (served.outcome) {
    case Platform::DiskServiceEject::Outcome::Unmounted:
        if (!served.reason.empty())
            log->warning("Unmounted ", mount->target, " but its drive stays: ", served.reason);
        return true;
    case Platform::DiskServiceEject::Outcome::Refused:
        log->warning("The disk service did not unmount ", mount->target, ": ", served.reason);
        return false;
    case Platform::DiskServiceEject::Outcome::NotServed:
        break;
    }
    if (!Platform::unmountRetryingWhileBusy(mount->target, kUnmountAttempts, kUnmountIntervalMs, error)) {
        log->warning("Could not unmount ", mount->target, ": ", error, " (", served.reason, ")");
        return false;
    }
    if (!facts.diskNode.empty() && !diskStillMounted(environment, facts.diskNode))
        Platform::ejectMedium(facts.diskNode);
    return true;
}

} // namespace ZK
