#include "Platform/FolderEntries.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZK::Platform {

namespace {

bool isFolderAt(int folder, const char* name) {
    struct stat status;
    return fstatat(folder, name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

int readFolderEntries(const std::string& folder,
                      const std::function<void(const char* name, bool isDirectory)>& entry) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    DIR* stream = fdopendir(descriptor);
    if (!stream) {
        const int error = errno;
        close(descriptor);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* item = readdir(stream);
        if (!item) {
            error = errno;
            break;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        const bool isDirectory =
            item->d_type == DT_DIR ||
            ((item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) && isFolderAt(descriptor, item->d_name));
        entry(item->d_name, isDirectory);
    }
    closedir(stream);
    return error;
}

} // namespace ZK::Platform
