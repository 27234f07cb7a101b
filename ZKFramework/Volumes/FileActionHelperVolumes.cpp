// The volume operations of the file toolbox. They live with the volume units,
// which build on the toolbox, so the file units need not know the volumes.

#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Volumes/VolumeEject.h>
#include <ZKFramework/Volumes/VolumeInfo.h>
#include <ZKFramework/Volumes/VolumeQuery.h>

#include <utility>

namespace ZK {

std::size_t FileActionHelper::ListVolumes(std::vector<RefPtr<VolumeInfo>>& volumes) {
    std::vector<VolumeInfo> described;
    std::string error;
    describeAttachedVolumes(VolumeEnvironment::system(), described, error);
    for (VolumeInfo& volume : described)
        volumes.push_back(RefPtr<VolumeInfo>(new VolumeInfo(std::move(volume))));
    return volumes.size();
}

bool FileActionHelper::GetVolumeInfo(const std::string& path, VolumeInfo& info) {
    return QueryVolumeInfo(path, info);
}

bool FileActionHelper::EjectVolume(const std::string& path) {
    return ejectRemovableVolume(path);
}

} // namespace ZK
