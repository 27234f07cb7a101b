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
    std::string reason;
    return ejectRemovableVolume(mountPoint, reason, environment);
}

bool ejectRemovableVolume(const std::string& mountPoint, std::string& reason,
                          const VolumeEnvironment& environment) {
    reason.clear();
    if (mountPoint.empty() || mountPoint[0] != '/') {
        reason = "\"" + mountPoint + "\" is not an absolute path";
        return false;
    }
    std::error_code failure;
    const std::string resolved = std::filesystem::weakly_canonical(mountPoint, failure).string();
    if (failure) {
        reason = mountPoint + ": " + failure.message();
        return false;
    }
    std::vector<Platform::MountEntry> table;
    std::string error;
    if (!environment.readMountTable(table, error)) {
        reason = "the mount table cannot be read: " + error;
        return false;
    }
    const Platform::MountEntry* mount = Platform::findMountHolding(table, resolved);
    if (mount == nullptr || mount->target != resolved || !isVolumeSource(*mount) ||
        isNetworkFileSystem(mount->fsType)) {
        reason = mountPoint + " is not the mount point of a volume";
        return false;
    }
    const Platform::BlockDeviceFacts facts = environment.readDeviceFacts(*mount);
    if (!facts.removable) {
        reason = mountPoint + " is not on a removable device";
        return false;
    }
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
        reason = served.reason;
        return false;
    case Platform::DiskServiceEject::Outcome::NotServed:
        break;
    }
    if (!Platform::unmountRetryingWhileBusy(mount->target, kUnmountAttempts, kUnmountIntervalMs, error)) {
        log->warning("Could not unmount ", mount->target, ": ", error, " (", served.reason, ")");
        reason = error;
        return false;
    }
    if (!facts.diskNode.empty() && !diskStillMounted(environment, facts.diskNode))
        Platform::ejectMedium(facts.diskNode);
    return true;
}

} // namespace ZK
