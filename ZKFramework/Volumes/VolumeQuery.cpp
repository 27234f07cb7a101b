/*
 * Decides which mount-table entries are volumes and builds a VolumeInfo for each from the mount
 * entry, the device's facts and its disk space, all read through a VolumeEnvironment.
 * QueryVolumeInfo describes the one mount holding a path. describeAttachedVolumes describes every
 * whole-volume mount, probing the devices while the space figures are being read and joining the
 * two by index.
 */
#include <ZKFramework/Volumes/VolumeQuery.h>

#include <filesystem>
#include <utility>

namespace ZK {

namespace {

const char* const kNetworkFileSystems[] = {"nfs",   "nfs4", "cifs",  "smb3",
                                           "smbfs", "afp",  "sshfs", "fuse.sshfs"};

// Linux type names under the names the type-code table knows.
struct TypeAlias {
    const char* linuxName;
    const char* tableName;
};
// Names not listed pass through unchanged. "ntfs" still matches directly, while "ext4" gives 0.
// "vfat" resolves to kFat and "nfs4" to kNfs.
const TypeAlias kTypeAliases[] = {
    {"vfat", "fat"}, {"ntfs3", "ntfs"}, {"hfsplus", "hfs"}, {"nfs4", "nfs"},
    {"cifs", "smb"}, {"smb3", "smb"},   {"smbfs", "smb"},
};

std::int32_t typeCode(const Platform::MountEntry& mount, const Platform::BlockDeviceFacts& facts) {
    // A file system mounted through FUSE names itself only on the device.
    const std::string& name = mount.fsType == "fuseblk" ? facts.fsType : mount.fsType;
    for (const TypeAlias& alias : kTypeAliases) {
        if (name == alias.linuxName)
            return VolumeInfo::fsTypeFromName(alias.tableName);
    }
    return VolumeInfo::fsTypeFromName(name);
}

} // namespace

bool isNetworkFileSystem(const std::string& fsType) {
    for (const char* name : kNetworkFileSystems) {
        if (fsType == name)
            return true;
    }
    return false;
}

bool isVolumeSource(const Platform::MountEntry& mount) {
    if (isNetworkFileSystem(mount.fsType))
        return true;
    // The prefix test fails for any source shorter than five characters. A network type counts as
    // a volume whatever its source.
    return mount.source.compare(0, 5, "/dev/") == 0 && !Platform::isPseudoFileSystem(mount.fsType);
}

bool isAttachedVolume(const Platform::MountEntry& mount) {
    if (!isVolumeSource(mount))
        return false;
    // Root "/" means the whole file system is mounted. A bind mount of a folder has another root.
    // A mount whose root equals its subvol option value also counts as whole.
    if (mount.root == "/" || isNetworkFileSystem(mount.fsType))
        return true;
    std::string subvolume;
    return Platform::findMountOption(mount.fsOptions, "subvol", subvolume) && subvolume == mount.root;
}

std::string makeVolumeKey(const Platform::MountEntry& mount) {
    // Major 8, minor 1 mounted on /media/usb gives "8:1 on /media/usb". The same device mounted at
    // two points gets two keys.
    return std::to_string(mount.major) + ":" + std::to_string(mount.minor) + " on " + mount.target;
}

const Platform::BlockDeviceFacts& VolumeDescriber::deviceFacts(const Platform::MountEntry& mount) {
    // Facts are cached by source, so two mounts of one device probe it once. The returned
    // reference stays valid, because inserting into std::map moves no element.
    auto found = _facts.find(mount.source);
    if (found == _facts.end())
        found = _facts.emplace(mount.source, _environment.readDeviceFacts(mount)).first;
    return found->second;
}

void VolumeDescriber::describe(const Platform::MountEntry& mount, VolumeInfo& out) {
    VolumeSpace space;
    space.known = _environment.readDiskSpace(mount.target, space.capacity, space.available);
    describe(mount, space, out);
}

void VolumeDescriber::describe(const Platform::MountEntry& mount, const VolumeSpace& space, VolumeInfo& out) {
    // Network mounts are never probed. They get empty facts: label "Untitled", not removable, and
    // no device id.
    static const Platform::BlockDeviceFacts noDevice;
    const bool network = isNetworkFileSystem(mount.fsType);
    const Platform::BlockDeviceFacts& facts = network ? noDevice : deviceFacts(mount);

    VolumeInfo volume;
    volume.setMountPath(mount.target);
    volume.setVolumeKey(makeVolumeKey(mount));
    volume.setLabel(facts.label.empty() ? "Untitled" : facts.label);
    volume.setFsType(typeCode(mount, facts));
    volume.setReadOnly(mount.readOnly);
    volume.setNetwork(network);
    volume.setRemovable(facts.removable);
    if (!facts.serial.empty())
        volume.setDeviceId(facts.serial + ";" + std::to_string(facts.partition > 0 ? facts.partition : 1));
    if (space.known)
        volume.setSpace(space.capacity, space.available);
    // out is replaced whole, only once the description is complete.
    out = std::move(volume);
}

bool QueryVolumeInfo(const std::string& path, VolumeInfo& out, const VolumeEnvironment& environment) {
    if (path.empty() || path[0] != '/')
        return false;
    std::error_code error;
    // On an error or an empty result, the path is used as given.
    std::string resolved = std::filesystem::weakly_canonical(path, error).string();
    if (error || resolved.empty())
        resolved = path;
    std::vector<Platform::MountEntry> table;
    std::string reason;
    if (!environment.readMountTable(table, reason))
        return false;
    const Platform::MountEntry* mount = Platform::findMountHolding(table, resolved);
    // The holding mount must itself be a volume source, or there is nothing to describe.
    if (mount == nullptr || !isVolumeSource(*mount))
        return false;
    // Space is read synchronously here through readDiskSpace.
    VolumeDescriber(environment).describe(*mount, out);
    return true;
}

bool describeAttachedVolumes(const VolumeEnvironment& environment, std::vector<VolumeInfo>& out,
                             std::string& error) {
    std::vector<Platform::MountEntry> table;
    if (!environment.readMountTable(table, error))
        return false;
    std::vector<const Platform::MountEntry*> attached;
    std::vector<std::string> mountPoints;
    for (const Platform::MountEntry& mount : table) {
        if (isAttachedVolume(mount)) {
            // The pointers stay valid because table is not changed after this loop.
            attached.push_back(&mount);
            mountPoints.push_back(mount.target);
        }
    }
    // The volumes are described (their devices probed) while the space
    // figures are read; the figures join them after.
    VolumeDescriber describer(environment);
    std::vector<VolumeInfo> described(attached.size());
    std::vector<VolumeSpace> spaces;
    // The callback passes an empty VolumeSpace, so space comes only from spaces. The loop below
    // relies on spaces having one entry per mount point, in the same order.
    environment.readDiskSpaces(mountPoints, spaces, [&describer, &attached, &described] {
        for (std::size_t i = 0; i < attached.size(); ++i)
            describer.describe(*attached[i], VolumeSpace(), described[i]);
    });
    for (std::size_t i = 0; i < attached.size(); ++i) {
        if (spaces[i].known)
            described[i].setSpace(spaces[i].capacity, spaces[i].available);
        // Appends to out without clearing what was there before.
        out.push_back(std::move(described[i]));
    }
    return true;
}

} // namespace ZK
