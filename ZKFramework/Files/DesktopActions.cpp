/*
 * Implements FileActionHelper's desktop and stream operations. Opening and revealing first check
 * that the path exists and then hand it to the platform layer. RunProgram resolves the program's
 * absolute path and folder before spawning it detached. The stream openers add the direction flag
 * to any mode given. No state is kept between calls.
 */
#include <ZKFramework/Files/FileActionHelper.h>

#include <ZKFramework/Platform/Desktop.h>
#include <ZKFramework/Platform/Spawn.h>

#include <boost/filesystem.hpp>

namespace ZK {

bool FileActionHelper::OpenWithShell(const std::string& path) {
    // The existence test short-circuits, so the platform is never asked about a missing path.
    return DoesPathExist(path) && Platform::openWithDefaultApplication(path);
}

bool FileActionHelper::RevealInFolder(const std::string& path) {
    return DoesPathExist(path) && Platform::revealInFileManager(path);
}

bool FileActionHelper::RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    // An empty program name fails before any path resolution.
    if (program.empty())
        return false;
    // The program starts in its own folder, so a relative path is resolved
    // against the current folder before the change of folder.
    try {
        // The throwing overload is used; its exceptions become false below. For example,
        // "tools/run" with current folder "/home/x" gives "/home/x/tools/run", which starts in
        // "/home/x/tools".
        const std::string absolute = boost::filesystem::absolute(program).string();
        std::string folder;
        GetParentPath(absolute, folder);
        return Platform::spawnDetached(absolute, arguments, folder);
    } catch (const std::exception&) {
        return false;
    }
}

bool FileActionHelper::OpenInputFile(std::ifstream& stream, const std::string& path,
                                     std::ios_base::openmode mode) {
    // The read flag is ORed in, so a caller's mode that omits it still opens for reading. good()
    // is false when the open failed.
    stream.open(path, mode | std::ios::in);
    return stream.good();
}

bool FileActionHelper::OpenOutputFile(std::ofstream& stream, const std::string& path,
                                      std::ios_base::openmode mode) {
    stream.open(path, mode | std::ios::out);
    return stream.good();
}

} // namespace ZK
