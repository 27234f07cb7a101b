#include "Platform/MountTable.h"

#include <cstring>
#include <libmount/libmount.h>
#include <memory>
#include <sys/sysmacros.h>

namespace ZK::Platform {

namespace {

struct TableDeleter {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IteratorDeleter {
    void operator()(libmnt_iter* iterator) const { mnt_free_iter(iterator); }
};

std::string text(const char* value) {
    return value != nullptr ? value : "";
}

MountEntry toEntry(libmnt_fs* fs) {
    MountEntry entry;
    entry.id = mnt_fs_get_id(fs);
    const dev_t device = mnt_fs_get_devno(fs);
    entry.major = major(device);
    entry.minor = minor(device);
    entry.root = text(mnt_fs_get_root(fs));
    entry.target = text(mnt_fs_get_target(fs));
    entry.fsType = text(mnt_fs_get_fstype(fs));
    entry.source = text(mnt_fs_get_source(fs));
    entry.fsOptions = text(mnt_fs_get_fs_options(fs));
    // Read-only either for this mount point or for the whole file system.
    const char* vfsOptions = mnt_fs_get_vfs_options(fs);
    entry.readOnly =
        (vfsOptions != nullptr && mnt_optstr_get_option(vfsOptions, "ro", nullptr, nullptr) == 0) ||
        (mnt_fs_get_fs_options(fs) != nullptr &&
         mnt_optstr_get_option(mnt_fs_get_fs_options(fs), "ro", nullptr, nullptr) == 0);
    return entry;
}

bool isSameOrParentFolder(const std::string& folder, const std::string& path) {
    if (path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

} // namespace

const char* processMountInfoPath() {
    return "/proc/self/mountinfo";
}

bool readMountTable(const std::string& mountInfoPath, std::vector<MountEntry>& out, std::string& error) {
    std::unique_ptr<libmnt_table, TableDeleter> table(mnt_new_table());
    std::unique_ptr<libmnt_iter, IteratorDeleter> iterator(mnt_new_iter(MNT_ITER_FORWARD));
    if (!table || !iterator) {
        error = "out of memory";
        return false;
    }
    const int result = mnt_table_parse_file(table.get(), mountInfoPath.c_str());
    if (result != 0) {
        error = "cannot read " + mountInfoPath + ": " + std::strerror(result < 0 ? -result : result);
        return false;
    }
    out.clear();
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iterator.get(), &fs) == 0)
        out.push_back(toEntry(fs));
    return true;
}

const MountEntry* findMountHolding(const std::vector<MountEntry>& table, const std::string& path) {
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : table) {
        if (!isSameOrParentFolder(entry.target, path))
            continue;
        if (best == nullptr || entry.target.size() >= best->target.size())
            best = &entry;
    }
    return best;
}

bool isPseudoFileSystem(const std::string& fsType) {
    return mnt_fstype_is_pseudofs(fsType.c_str()) != 0;
}

bool findMountOption(const std::string& options, const char* name, std::string& value) {
    char* found = nullptr;
    size_t length = 0;
    if (mnt_optstr_get_option(options.c_str(), name, &found, &length) != 0)
        return false;
    value.assign(found != nullptr ? found : "", found != nullptr ? length : 0);
    return true;
}

} // namespace ZK::Platform
