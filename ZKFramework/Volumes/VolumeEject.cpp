#include <ZKFramework/Volumes/VolumeEject.h>

#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Platform/DiskService.h>
#include <ZKFramework/Volumes/VolumeQuery.h>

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

// The path with the folders above its last name resolved and the last name
// kept as it is: an item (a link included) is looked for on the volume
// where it lies, never on the one a link points into.
std::string resolvedKeepingLastName(const std::string& path, std::error_code& failure) {
    const std::filesystem::path given(path);
    const std::filesystem::path name = given.filename();
    if (name.empty() || name == "." || name == "..")
        return std::filesystem::weakly_canonical(given, failure).string();
    return (std::filesystem::weakly_canonical(given.parent_path(), failure) / name).string();
}

} // namespace

bool ejectRemovableVolume(const std::string& path, const VolumeEnvironment& environment) {
    std::string reason;
    return ejectRemovableVolume(path, reason, environment);
}

bool ejectRemovableVolume(const std::string& path, std::string& reason,
                          const VolumeEnvironment& environment) {
    reason.clear();
    if (path.empty() || path[0] != '/') {
        reason = "\"" + path + "\" is not an absolute path";
        return false;
    }
    std::error_code failure;
    const std::string resolved = resolvedKeepingLastName(path, failure);
    if (failure) {
        reason = path + ": " + failure.message();
        return false;
    }
    std::vector<Platform::MountEntry> table;
    std::string error;
    if (!environment.readMountTable(table, error)) {
        reason = "the mount table cannot be read: " + error;
        return false;
    }
    // The innermost mount holding the path: its volume, whichever folder
    // of it the path names.
    const Platform::MountEntry* mount = Platform::findMountHolding(table, resolved);
    if (mount == nullptr || !isVolumeSource(*mount) || isNetworkFileSystem(mount->fsType)) {
        reason = path + " is not on a volume";
        return false;
    }
    const Platform::BlockDeviceFacts facts = environment.readDeviceFacts(*mount);
    if (!facts.removable) {
        reason = path + " is not on a removable device";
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
