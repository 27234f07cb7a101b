#include <ZKFramework/Platform/TrashRestore.h>

#include <ZKFramework/HexDigit.h>
#include <ZKFramework/Platform/FileCopy.h>
#include <ZKFramework/Platform/FolderEntries.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/UntrustedFile.h>

#include <ZKFramework/Platform/GLibCalls.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace ZK::Platform {
namespace {

constexpr std::size_t kMaxTrashInfoBytes = 64 * 1024;
const std::string kInfoSuffix = ".trashinfo";

// A trash folder, the folder its records' relative paths start from, and
// whether it is the home trash (whose records name absolute paths only).
struct TrashFolder {
    std::string folder;
    std::string top;
    bool home;
};

// The record chosen for the path: of the home trash before any other, then
// the newest by its deletion date, then by when the record was written.
struct Found {
    std::string item;
    std::string record;
    std::time_t deleted = 0;
    std::int64_t writtenAt = 0;
    bool home = false;
};

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The top folder of the file system holding path (which may be gone): the
// highest folder above it on the same device. Each step cuts the text it
// has, so a long path costs its length, not its length times its depth.
std::string topOfFileSystem(const std::string& path) {
    std::string folder = parentOf(path);
    struct stat status = {};
    while (::stat(folder.c_str(), &status) != 0 && folder != "/")
        folder.resize(parentOf(folder).size());
    std::size_t top = folder.size();
    while (top > 1) {
        const std::size_t slash = folder.find_last_of('/', top - 1);
        const std::string above = slash == 0 ? "/" : folder.substr(0, slash);
        struct stat aboveStatus = {};
        if (::stat(above.c_str(), &aboveStatus) != 0 || aboveStatus.st_dev != status.st_dev)
            break;
        top = slash == 0 ? 1 : slash;
    }
    return folder.substr(0, top);
}

// A trash folder is used only when it is a folder of ours, never a link (a
// volume's .Trash-uid could have been planted by someone else).
bool isOwnFolder(const std::string& folder) {
    struct stat status = {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

// A volume's shared $topdir/.Trash counts only as a sticky folder that is no
// link, so that nobody but its owner can swap a user's folder in it.
bool isSharedTrash(const std::string& folder) {
    struct stat status = {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX);
}

std::vector<TrashFolder> trashFoldersFor(const std::string& path) {
    const std::string top = topOfFileSystem(path);
    const std::string uid = std::to_string(::geteuid());
    const std::string volume = top == "/" ? "" : top;
    std::vector<TrashFolder> own;
    const std::string home = std::string(glib().getUserDataDir()) + "/Trash";
    if (isOwnFolder(home))
        own.push_back({home, top, true});
    if (isSharedTrash(volume + "/.Trash") && isOwnFolder(volume + "/.Trash/" + uid))
        own.push_back({volume + "/.Trash/" + uid, top, false});
    if (isOwnFolder(volume + "/.Trash-" + uid))
        own.push_back({volume + "/.Trash-" + uid, top, false});
    return own;
}

// A record's DeletionDate (local time, YYYY-MM-DDThh:mm:ss); false when it
// does not read as one.
bool readDate(const std::string& text, std::time_t& when) {
    std::tm fields = {};
    char rest = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &fields.tm_year, &fields.tm_mon,
                    &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &rest) != 6)
        return false;
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    fields.tm_isdst = -1;
    when = std::mktime(&fields);
    return when != static_cast<std::time_t>(-1);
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
// record of the trash, names a relative path in the home trash, or is dated
// in the future or not at all (a record anyone could have planted to win).
bool readRecord(const std::string& record, const TrashFolder& trash, std::string& path,
                std::time_t& deleted) {
    std::string content;
    if (readRegularFile(record, kMaxTrashInfoBytes, content) != UntrustedFileStatus::Read)
        return false;
    bool inGroup = false;
    std::string escaped, date;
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
    if (escaped.empty() || !decodeEscaped(escaped, path) || !readDate(date, deleted) ||
        deleted > std::time(nullptr) + 60)
        return false;
    if (path[0] != '/') {
        if (trash.home)
            return false;
        path = (trash.top == "/" ? "" : trash.top) + "/" + path;
    }
    return true;
}

// The newest record naming path among the trash's records whose name
// begins with prefix (all of them for an empty one).
void findNewest(const TrashFolder& trash, const std::string& path, const std::string& prefix, Found& found) {
    const std::string info = trash.folder + "/info";
    readFolderEntries(info, [&](const FolderEntry& item) {
        MountCall::checkAbort();
        const std::string entry = item.name;
        if (item.isDirectory || entry.size() <= kInfoSuffix.size() ||
            entry.compare(0, prefix.size(), prefix) != 0 ||
            entry.compare(entry.size() - kInfoSuffix.size(), kInfoSuffix.size(), kInfoSuffix) != 0)
            return;
        std::string original;
        std::time_t deleted;
        if (!readRecord(info + "/" + entry, trash, original, deleted) || original != path)
            return;
        // Records of one second are told apart by when they were written.
        struct stat written = {};
        ::lstat((info + "/" + entry).c_str(), &written);
        const std::int64_t writtenAt =
            static_cast<std::int64_t>(written.st_mtim.tv_sec) * 1000000000 + written.st_mtim.tv_nsec;
        if (!found.record.empty() && std::make_tuple(found.home, found.deleted, found.writtenAt) >
                                         std::make_tuple(trash.home, deleted, writtenAt))
            return;
        found.writtenAt = writtenAt;
        found.record = info + "/" + entry;
        found.item = trash.folder + "/files/" + entry.substr(0, entry.size() - kInfoSuffix.size());
        found.deleted = deleted;
        found.home = trash.home;
    });
}

std::string nameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

std::string newestTrashRecord(const std::string& path) {
    if (GLibCalls::get() == nullptr)
        return std::string();
    // The trash names a record after the item's name, numbered before its
    // extension when taken ("a.txt", "a.2.txt").
    const std::string name = nameOf(path);
    const std::size_t dot = name.find_last_of('.');
    Found found;
    for (const TrashFolder& trash : trashFoldersFor(path))
        findNewest(trash, path, dot == 0 || dot == std::string::npos ? name : name.substr(0, dot), found);
    return found.record.empty() ? std::string() : nameOf(found.item);
}

TrashRestore restoreFromTrash(const std::string& path, const std::string& record, std::string& reason) {
    reason.clear();
    if (GLibCalls::get() == nullptr) {
        reason = GLibCalls::loadError();
        return TrashRestore::Failed;
    }
    Found found;
    for (const TrashFolder& trash : trashFoldersFor(path))
        findNewest(trash, path, record.empty() ? record : record + kInfoSuffix, found);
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
    if (const int error = renameFile(found.item, path, false)) {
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
