#include "Platform/PrivateFile.h"

#include "Platform/DescriptorWrite.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZK::Platform {

namespace {

const off_t kMaxPrivateFileSize = 4096;

} // namespace

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool preparePrivateFolder(const std::string& folder, std::string& reason) {
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            // The mode given to mkdir is reduced by the umask.
            ::chmod(prefix.c_str(), 0700);
        } else if (errno != EEXIST) {
            reason = "cannot create the folder " + prefix + ": " + std::strerror(errno);
            return false;
        }
        if (end == std::string::npos)
            break;
    }
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        reason = folder + " is not a folder";
        return false;
    }
    const bool othersMayReplace =
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0;
    const bool trusted = status.st_uid == ::geteuid() || (status.st_uid == 0 && !othersMayReplace);
    if (!trusted) {
        reason = "the folder " + folder + " is controlled by user " + std::to_string(status.st_uid);
        return false;
    }
    return true;
}

bool readPrivateFile(const std::string& path, std::string& text, std::string& reason) {
    reason.clear();
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno != ENOENT)
            reason = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        reason = path + ": " + std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        reason = path + " is not a regular file";
    else if (status.st_uid != ::geteuid())
        reason = path + " belongs to user " + std::to_string(status.st_uid);
    else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        reason = path + " may be read or changed by other users";
    else if (status.st_size > kMaxPrivateFileSize)
        reason = path + " is larger than expected";
    if (reason.empty()) {
        char buffer[kMaxPrivateFileSize];
        ssize_t count;
        do {
            count = ::read(descriptor, buffer, sizeof buffer);
        } while (count < 0 && errno == EINTR);
        if (count < 0)
            reason = path + ": " + std::strerror(errno);
        else
            text.assign(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return reason.empty();
}

bool writePrivateFile(const std::string& path, const std::string& text, std::string& reason) {
    if (!preparePrivateFolder(folderOf(path), reason))
        return false;
    std::string temporary = path + ".XXXXXX";
    // mkstemp makes the file with mode 0600 and fails rather than reuse a name.
    const int descriptor = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (descriptor < 0) {
        reason = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = writeAll(descriptor, text.data(), text.size());
    const int writeError = errno;
    if (::close(descriptor) != 0 || !written) {
        reason = "cannot write " + temporary + ": " + std::strerror(written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace ZK::Platform
