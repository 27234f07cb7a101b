/*
 * Picks the socket path from the first folder that is known: the runtime folder, then the cache
 * folder, then a per-user folder under the temporary folder.
 */
#include <ZKFramework/PipeServer/PipePath.h>

#include <ZKFramework/Platform/ProcessInfo.h>
#include <ZKFramework/Platform/SpecialFolders.h>

namespace ZK {

std::string defaultPipePath() {
    std::string folder = Platform::userRuntimeFolder();
    if (folder.empty())
        folder = Platform::userCacheFolder();
    if (!folder.empty())
        return folder + "/quorvane/pipe";
    // The user id in the folder name keeps users apart: user 1000 gets quorvane-1000/pipe there.
    return Platform::temporaryFolder() + "/quorvane-" + std::to_string(Platform::currentUserId()) + "/pipe";
}

bool pipePathIsInRuntimeFolder() {
    return !Platform::userRuntimeFolder().empty();
}

} // namespace ZK
