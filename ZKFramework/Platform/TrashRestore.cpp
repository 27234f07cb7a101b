#include "Platform/TrashRestore.h"

#include "HexDigit.h"
#include "Platform/FolderEntries.h"
#include "Platform/UntrustedFile.h"

#include "Platform/GLibCalls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZK::Platform {
namespace {

constexpr std::size_t kMaxTrashInfoBytes = 64 * 1024;
const std::string kInfoSuffix = ".trashinfo";

// A trash folder and the folder its records' relative paths start from.
struct TrashFolder {
    std::string folder;
    std::string top;
};

// The newest record found for the path.
struct Found {
    std::string item;
    std::string record;
    std::string deletionDate;
};

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The top folder of the file system holding path (which may be gone): the
// highest folder above it on the same device.
std::string topOfFileSystem(const std::string& path) {
    std::string folder = parentOf(path);
    struct stat status = {};
    while (::stat(folder.c_str(), &status) != 0 && folder != "/")
        folder = parentOf(folder);
    while (folder != "/") {
        const std::string above = parentOf(folder);
        struct stat aboveStatus = {};
        if (::stat(above.c_str(), &aboveStatus) != 0 || aboveStatus.st_dev != status.st_dev)
            break;
        folder = above;
    }
    return folder;
}

// A trash folder is used only when it is a folder of ours (a volume's
// .Trash-uid could have been planted by someone else).
bool isOwnFolder(const std::string& folder) {
    struct stat status = {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

std::vector<TrashFolder> trashFoldersFor(const std::string& path) {
    const std::string top = topOfFileSystem(path);
    const std::string uid = std::to_string(::geteuid());
    const std::string volume = top == "/" ? "" : top;
    std::vector<TrashFolder> folders = {{std::string(glib().getUserDataDir()) + "/Trash", top},
                                        {volume + "/.Trash/" + uid, top},
                                        {volume + "/.Trash-" + uid, top}};
    std::vector<TrashFolder> own;
    for (const TrashFolder& folder : folders)
        if (isOwnFolder(folder.folder))
            own.push_back(folder);
    return own;
}

// The bytes of a record's percent-encoded path; false for a bad escape.
bool decodeEscaped(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int low = high < 0 ? -1 : hexDigitValue(text[i + 2]);
        if (low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out.find('\0') == std::string::npos;
}

// The original path and deletion date of a record; false when it is no
// record of the trash.
bool readRecord(const std::string& record, const std::string& top, std::string& path, std::string& date) {
    std::string content;
    if (readRegularFile(record, kMaxTrashInfoBytes, content) != UntrustedFileStatus::Read)
        return false;
    bool inGroup = false;
    std::string escaped;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '[')
            inGroup = line == "[Trash Info]";
        else if (inGroup && line.compare(0, 5, "Path=") == 0)
            escaped = line.substr(5);
        else if (inGroup && line.compare(0, 13, "DeletionDate=") == 0)
            date = line.substr(13);
    }
    if (escaped.empty() || !decodeEscaped(escaped, path))
        return false;
    if (path[0] != '/')
        path = (top == "/" ? "" : top) + "/" + path;
    return true;
}

void findNewest(const TrashFolder& trash, const std::string& path, Found& found) {
    const std::string info = trash.folder + "/info";
    readFolderEntries(info, [&](const char* name, bool isDirectory) {
        const std::string entry = name;
        if (isDirectory || entry.size() <= kInfoSuffix.size() ||
            entry.compare(entry.size() - kInfoSuffix.size(), kInfoSuffix.size(), kInfoSuffix) != 0)
            return;
        std::string original, date;
        if (!readRecord(info + "/" + entry, trash.top, original, date) || original != path)
            return;
        if (!found.record.empty() && date < found.deletionDate)
            return;
        found.record = info + "/" + entry;
        found.item = trash.folder + "/files/" + entry.substr(0, entry.size() - kInfoSuffix.size());
        found.deletionDate = date;
    });
}

std::string nameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

TrashRestore restoreFromTrash(const std::string& path, std::string& reason) {
    reason.clear();
    if (GLibCalls::get() == nullptr) {
        reason = GLibCalls::loadError();
        return TrashRestore::Failed;
    }
    Found found;
    for (const TrashFolder& trash : trashFoldersFor(path))
        findNewest(trash, path, found);
    struct stat status = {};
    if (found.record.empty() || ::lstat(found.item.c_str(), &status) != 0) {
        reason = nameOf(path) + " is not in the trash";
        return TrashRestore::NotInTrash;
    }
    const std::string folder = parentOf(path);
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        reason = "The folder " + folder + " is gone";
        return TrashRestore::Failed;
    }
    // Never over an item that took the name meanwhile.
    if (::renameat2(AT_FDCWD, found.item.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            reason = "An item named " + nameOf(path) + " is there now";
            return TrashRestore::NameTaken;
        }
        reason = nameOf(path) + " could not be put back: " + std::strerror(error);
        return TrashRestore::Failed;
    }
    // A record left behind would only describe an item no longer there.
    ::unlink(found.record.c_str());
    return TrashRestore::Restored;
}

} // namespace ZK::Platform
