#pragma once

#include <ZKFramework/Volumes/VolumeEnvironment.h>
#include <ZKFramework/Volumes/VolumeInfo.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace ZK {

// A mount counts as a volume when its source is a block device ("/dev/...",
// not a pseudo file system) or when it is a network file system (nfs, nfs4,
// cifs, smb3, smbfs, afp, sshfs).
bool isVolumeSource(const Platform::MountEntry& mount);
// Whether the type name is a network file system's.
bool isNetworkFileSystem(const std::string& fsType);
// A volume mount of the whole file system: a bind mount of one of its
// folders is not listed again (a btrfs subvolume mount is a whole mount).
bool isAttachedVolume(const Platform::MountEntry& mount);
// The key a volume is filed under: its device number and its mount point.
std::string makeVolumeKey(const Platform::MountEntry& mount);

// Describes volume mounts. Devices seen once are not probed again by the
// same describer, so one describer serves one reading of the table.
class VolumeDescriber {
public:
    // A describer that reads from environment.
    explicit VolumeDescriber(const VolumeEnvironment& environment) : _environment(environment) {}

    // A fresh description of the mount: mount point, key, label ("Untitled"
    // when there is none), type code, flags, space and device id.
    void describe(const Platform::MountEntry& mount, VolumeInfo& out);
    // The same with the space figures already read.
    void describe(const Platform::MountEntry& mount, const VolumeSpace& space, VolumeInfo& out);

private:
    const Platform::BlockDeviceFacts& deviceFacts(const Platform::MountEntry& mount);

    const VolumeEnvironment& _environment;
    std::map<std::string, Platform::BlockDeviceFacts> _facts;
};

// Describes the volume that holds an absolute path (symbolic links
// resolved). False, out untouched, for a relative path, one that lies on no
// volume (a pseudo file system) and when the mount table cannot be read.
bool QueryVolumeInfo(const std::string& path, VolumeInfo& out,
                     const VolumeEnvironment& environment = VolumeEnvironment::system());

// Appends a description of every attached volume, in the table's order;
// false with the reason in error when the table cannot be read.
bool describeAttachedVolumes(const VolumeEnvironment& environment, std::vector<VolumeInfo>& out,
                             std::string& error);

} // namespace ZK
