/*
 * Keeps small per-user files, and the folders that hold them, out of other users' reach.
 * preparePrivateFolder creates a folder prefix by prefix and opens it without following a link. It
 * then judges the folder's owner and mode on that open descriptor, and after that the folder
 * above. writePrivateFile runs it first, then writes a temporary file beside the target and
 * renames it over the target. readPrivateFile checks no folder but judges the file it opened by
 * kind, owner, mode and size; every failure gives false with a readable reason, except a missing
 * file to read.
 */
#include <ZKFramework/Platform/PrivateFile.h>

#include <ZKFramework/Platform/DescriptorWrite.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZK::Platform {

namespace {

// Serves as both the size limit and the read buffer's size, so a file that passes the size check
// is read by one call.
const off_t kMaxPrivateFileSize = 4096;

// Others may rename or remove what lies in the folder.
bool othersMayReplace(const struct stat& folder) {
    // The sticky bit lets only an entry's owner rename or remove it. Mode 1777 (as /tmp) gives
    // false, 0777 gives true and 0755 gives false.
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0;
}

// This user's, or root's where nobody else may replace its entries.
bool mayBeTrusted(const struct stat& folder) {
    // A root-owned folder of mode 1777 or 0755 is accepted; a root-owned one of mode 0777 is not.
    return folder.st_uid == ::geteuid() || (folder.st_uid == 0 && !othersMayReplace(folder));
}

} // namespace

// '/run/zk/sock' gives '/run/zk', '/sock' gives '/' and 'sock' gives '.'.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool preparePrivateFolder(const std::string& folder, std::string& reason) {
    // Walks every prefix: for '/run/a/b' it tries '/run', then '/run/a', then '/run/a/b'. Starting
    // the search at 1 keeps the leading slash from yielding an empty first prefix. EEXIST is
    // accepted even for something that is not a folder; the open below catches that case.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = "cannot create the folder " + prefix + ": " + std::strerror(errno);
            return false;
        }
        if (end == std::string::npos)
            break;
    }
    // The folder itself is never reached through a symbolic link: one that
    // somebody planted there would take the socket and the files wherever
    // its maker likes.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        // Kept because lstat may overwrite errno. lstat names a link plainly, whatever errno the
        // open gave.
        const int error = errno;
        struct stat link;
        if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            reason = "the folder " + folder + " is a symbolic link";
        else if (error == ENOTDIR)
            reason = folder + " is not a folder";
        else
            reason = "cannot open the folder " + folder + ": " + std::strerror(error);
        return false;
    }
    struct stat status;
    bool ok = ::fstat(descriptor, &status) == 0;
    // The checks run in order and the first failure sets the reason. Only a folder of this user is
    // tightened: one of ours with mode 0755 becomes 0700, while a root-owned one is accepted as it
    // is.
    if (!ok) {
        reason = "cannot look at the folder " + folder + ": " + std::strerror(errno);
    } else if (!mayBeTrusted(status)) {
        reason = "the folder " + folder + " is controlled by user " + std::to_string(status.st_uid);
        ok = false;
    } else if (status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
               ::fchmod(descriptor, 0700) != 0) {
        // Ours, but open to others (made so by hand, or by a umask when it
        // was created).
        reason = "the folder " + folder +
                 " is open to other users and cannot be made private: " + std::strerror(errno);
        ok = false;
    }
    ::close(descriptor);
    if (!ok)
        return false;
    // Whoever may rename entries of the folder above could swap this one.
    const std::string parent = folderOf(folder);
    struct stat parentStatus;
    // '/' has no folder above. A parent of mode 1777 passes, since the sticky bit keeps others
    // from renaming this folder; a parent of mode 0777 is refused.
    if (folder != "/" && ::stat(parent.c_str(), &parentStatus) == 0 && othersMayReplace(parentStatus)) {
        reason = "the folder " + parent + " lets other users replace " + folder;
        return false;
    }
    return true;
}

// Clearing reason first lets the caller tell a missing file (false, empty reason) from a refused
// one.
bool readPrivateFile(const std::string& path, std::string& text, std::string& reason) {
    reason.clear();
    // With O_NOFOLLOW, a link at the path fails the open, and that error lands in reason.
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; S_ISREG then refuses the
    // FIFO.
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
    // A file of exactly 4096 bytes still passes. text changes only when the read succeeds.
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

// The temporary file sits beside path, so rename stays within one file system and swaps the name
// in one step. mkostemp fills in the trailing XXXXXX in place, which is why the string must be
// writable.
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
    // Saved because close may change errno. When writing worked but closing failed, close's own
    // errno is reported instead.
    const int writeError = errno;
    if (::close(descriptor) != 0 || !written) {
        reason = "cannot write " + temporary + ": " + std::strerror(written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    // On either failure the temporary file is unlinked, so nothing is left beside path.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace ZK::Platform
