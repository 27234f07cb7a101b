#include "Files/FileActionHelper.h"

#include "Platform/Desktop.h"
#include "Platform/Spawn.h"

namespace ZK {

bool FileActionHelper::OpenWithShell(const std::string& path) {
    return DoesPathExist(path) && Platform::openWithDefaultApplication(path);
}

bool FileActionHelper::RevealInFolder(const std::string& path) {
    return DoesPathExist(path) && Platform::revealInFileManager(path);
}

bool FileActionHelper::RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::string folder;
    GetParentPath(program, folder);
    return Platform::spawnDetached(program, arguments, folder);
}

bool FileActionHelper::OpenInputFile(std::ifstream& stream, const std::string& path,
                                     std::ios_base::openmode mode) {
    stream.open(path, mode | std::ios::in);
    return stream.good();
}

bool FileActionHelper::OpenOutputFile(std::ofstream& stream, const std::string& path,
                                      std::ios_base::openmode mode) {
    stream.open(path, mode | std::ios::out);
    return stream.good();
}

} // namespace ZK
