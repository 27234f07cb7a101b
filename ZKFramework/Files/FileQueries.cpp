/*
 * Answers questions about paths and disk space with Boost.Filesystem and the Platform helpers. The
 * error_code overloads keep most failures from throwing: they come out as false, zero or the
 * current time. HasFreeSpace alone throws, when the free space cannot be read. The listing
 * functions share two templates, so the vector and list overloads fill their entries the same way,
 * and IsHidden combines a leading dot with the folder's HiddenList.
 */
#include <ZKFramework/Files/FileActionHelper.h>

#include <ZKFramework/Files/HiddenList.h>
#include <ZKFramework/Platform/DiskSpace.h>
#include <ZKFramework/Platform/FileAccess.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace fs = boost::filesystem;

namespace ZK {
namespace {

// Seconds since the epoch, used as the fallback of the time queries below.
std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

template <typename Entries> bool listInto(const std::string& folder, Entries& entries) {
    boost::system::error_code error;
    // Listing stops quietly at the first error and keeps the entries read so far. Entries are
    // appended to whatever the container already holds.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        entries.push_back(entry->path().string());
    return true;
}

template <typename Entries>
bool listWithPrefixInto(const std::string& folder, const std::string& prefix, Entries& entries) {
    // Unlike listInto, this empties the container first.
    entries.clear();
    listInto(folder, entries);
    // A name matches when it starts with prefix, so an empty prefix keeps every entry.
    entries.remove_if([&](const std::string& entry) {
        std::string name;
        FileActionHelper::GetFileName(entry, name);
        return name.compare(0, prefix.size(), prefix) != 0;
    });
    return true;
}

} // namespace

bool FileActionHelper::DoesPathExist(const std::string& path) {
    boost::system::error_code error;
    return fs::exists(path, error);
}

bool FileActionHelper::IsDirectory(const std::string& path) {
    boost::system::error_code error;
    return fs::is_directory(path, error);
}

bool FileActionHelper::IsEmptyDirectory(const std::string& path) {
    boost::system::error_code error;
    // is_empty reports a read failure through error, and !error turns that failure into false.
    return fs::is_directory(path, error) && fs::is_empty(path, error) && !error;
}

bool FileActionHelper::IsVisibleDirectory(const std::string& path) {
    // Here only a leading dot makes a folder hidden; unlike IsHidden, the .hidden list is not
    // consulted.
    return IsDirectory(path) && fs::path(path).filename().string().compare(0, 1, ".") != 0;
}

bool FileActionHelper::HasSubdirectory(const std::string& path) {
    boost::system::error_code error;
    for (fs::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
        boost::system::error_code typeError;
        // status follows symbolic links, so a link to a folder counts. An entry whose status
        // cannot be read counts as no folder.
        if (fs::is_directory(entry->status(typeError)))
            return true;
    }
    return false;
}

bool FileActionHelper::IsValidFileName(const std::string& name) {
    // Rejects the empty name, a leading dot, both separators and the characters Windows forbids in
    // names.
    return !name.empty() && name[0] != '.' && name.find_first_of("\\/:*?\"<>|") == std::string::npos;
}

bool FileActionHelper::IsHidden(const std::string& path) {
    std::string item, name;
    // existingItem guarantees a non-empty name, so name[0] is in range; a missing path is never
    // hidden.
    return HiddenList::existingItem(path, item, name) &&
           (name[0] == '.' || HiddenList::ofFolder(HiddenList::folderOf(item)).contains(name));
}

bool FileActionHelper::CanRead(const std::string& path) {
    return Platform::canAccess(path, Platform::Access::Read);
}

bool FileActionHelper::FitsFileSystem(const std::string& path) {
    return Platform::fitsFileSystem(path);
}

bool FileActionHelper::CanWriteToPath(const std::string& path) {
    fs::path existing(path);
    // Walks up to the deepest existing ancestor. For "/home/u/new/f" with only "/home/u" existing,
    // write access to "/home/u" decides the answer.
    while (!existing.empty() && !DoesPathExist(existing.string()))
        existing = existing.parent_path();
    return !existing.empty() && Platform::canAccess(existing.string(), Platform::Access::Write);
}

bool FileActionHelper::HasFreeSpace(const std::string& path, std::uint64_t byteCount) {
    const fs::path item(path);
    // The space is read for the folder itself, else for the item's parent, else for the working
    // folder when the path is a bare name.
    const fs::path volume =
        IsDirectory(path) ? item : (item.has_parent_path() ? item.parent_path() : fs::path("."));
    Platform::DiskSpace space;
    // When the free space is unknown, this throws a filesystem_error that carries the platform
    // error code, instead of guessing.
    if (Platform::readDiskSpace(volume.string(), space) != Platform::DiskSpaceStatus::Known)
        throw fs::filesystem_error("cannot read the free space", volume,
                                   boost::system::error_code(space.error, boost::system::system_category()));
    // The comparison is strict: asking for exactly the available bytes gives false.
    return byteCount < space.available;
}

std::uint64_t FileActionHelper::GetFileSize(const std::string& path) {
    Platform::PathStatus status;
    // Folders, other non-regular files and unreadable paths all report 0.
    return Platform::statPath(path, status) && status.regularFile ? status.size : 0;
}

bool FileActionHelper::GetDiskSpace(const std::string& path, std::uint64_t& capacity,
                                    std::uint64_t& available) {
    Platform::DiskSpace space;
    // capacity and available are copied even when the space is unknown, so only the returned flag
    // says whether they hold.
    const bool known = Platform::readDiskSpace(path, space) == Platform::DiskSpaceStatus::Known;
    capacity = space.capacity;
    available = space.available;
    return known;
}

std::int64_t FileActionHelper::GetModificationTime(const std::string& path) {
    Platform::PathStatus status;
    // A path that cannot be read reports the current time, as if it had just changed.
    return Platform::statPath(path, status) ? status.modified : now();
}

std::int64_t FileActionHelper::GetLastWriteTime(const std::string& path) {
    boost::system::error_code error;
    const std::time_t written = fs::last_write_time(path, error);
    // Same fallback as GetModificationTime, but the time comes from last_write_time.
    return error ? now() : static_cast<std::int64_t>(written);
}

bool FileActionHelper::IsOlderThan(const std::string& source, const std::string& other) {
    // A missing source fails the check and gives false; a missing other also gives false.
    if (!ZK_CHECK_CONDITION(DoesPathExist(source), "ZK::FileActionHelper::DoesPathExist( source )"))
        return false;
    return DoesPathExist(other) && GetLastWriteTime(source) < GetLastWriteTime(other);
}

std::string FileActionHelper::GetFileSignature(const std::string& path, std::uint64_t* size,
                                               std::int64_t* modificationTime) {
    if (path.empty())
        return std::string();
    const std::int64_t modified = GetModificationTime(path);
    const std::uint64_t bytes = GetFileSize(path);
    if (size)
        *size = bytes;
    if (modificationTime)
        *modificationTime = modified;
    std::string name;
    GetFileName(path, name);
    // A 42-byte "a.txt" modified at 1234 gives "1234:##:a.txt:##:42". The folder is not part of
    // the signature, so same-named files elsewhere with equal size and time match.
    return std::to_string(modified) + ":##:" + name + ":##:" + std::to_string(bytes);
}

std::string FileActionHelper::GetHumanFileSize(const std::string& path) {
    return FormatByteSize(static_cast<std::int64_t>(GetFileSize(path)));
}

std::string FileActionHelper::FormatByteSize(std::int64_t size, unsigned base) {
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    constexpr std::size_t lastUnit = sizeof units / sizeof units[0] - 1;
    // A base below 2 would never shrink value, so it is rejected with an empty text.
    if (!ZK_VERIFY(base >= 2))
        return std::string();
    double value = static_cast<double>(size);
    std::size_t unit = 0;
    // Divides while value exceeds base: 1536 with base 1024 gives "1.5 kB", but 1024 stays "1024
    // B". Division stops at the last unit.
    while (value > base && unit < lastUnit) {
        value /= base;
        ++unit;
    }
    char text[100];
    // Bytes print without decimals, larger units with one.
    std::snprintf(text, sizeof text, "%.*f %s", unit == 0 ? 0 : 1, value, units[unit]);
    return text;
}

bool FileActionHelper::GetCurrentUserName(std::string& name) {
    name = Platform::currentUserName();
    return true;
}

bool FileActionHelper::ListDirectory(const std::string& folder, std::vector<std::string>& entries) {
    return listInto(folder, entries);
}

bool FileActionHelper::ListDirectory(const std::string& folder, std::list<std::string>& entries) {
    return listInto(folder, entries);
}

bool FileActionHelper::ListDirectoryWithPrefix(const std::string& folder, const std::string& prefix,
                                               std::vector<std::string>& entries) {
    // remove_if is a member of std::list only, so the vector overload lists into a list and then
    // copies the result.
    std::list<std::string> listed;
    listWithPrefixInto(folder, prefix, listed);
    entries.assign(listed.begin(), listed.end());
    return true;
}

bool FileActionHelper::ListDirectoryWithPrefix(const std::string& folder, const std::string& prefix,
                                               std::list<std::string>& entries) {
    return listWithPrefixInto(folder, prefix, entries);
}

} // namespace ZK
