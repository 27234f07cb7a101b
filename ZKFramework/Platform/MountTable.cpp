#include <ZKFramework/Platform/MountTable.h>

#include <ZKFramework/Platform/BlockDevice.h>
#include <ZKFramework/Platform/FileDescriptor.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <libmount/libmount.h>
#include <string_view>
#include <unistd.h>

namespace ZK::Platform {

namespace {

// The kernel writes a space, tab, line break or backslash in a path as a
// backslash and three octal digits.
std::string unmangle(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            text.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                             (field[i + 3] - '0')));
            i += 3;
        } else {
            text.push_back(field[i]);
        }
    }
    return text;
}

// The next field of line from position on (one space separates two; a
// field may be empty, as a mount's source may be); false past the last.
bool nextField(std::string_view line, std::size_t& position, std::string_view& field) {
    if (position > line.size())
        return false;
    std::size_t end = line.find(' ', position);
    if (end == std::string_view::npos)
        end = line.size();
    field = line.substr(position, end - position);
    position = end + 1;
    return true;
}

bool parseNumber(std::string_view text, unsigned& value) {
    const char* end = text.data() + text.size();
    const auto [last, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && last == end;
}

bool hasOption(const std::string& options, const char* name) {
    return mnt_optstr_get_option(options.c_str(), name, nullptr, nullptr) == 0;
}

// One line: "id parent major:minor root target mount-options [optional
// fields] - type source super-options". False for a line that is not one.
bool parseLine(std::string_view line, MountEntry& entry) {
    std::size_t position = 0;
    std::string_view id, parent, device, root, target, mountOptions, type, source, superOptions;
    if (!nextField(line, position, id) || !nextField(line, position, parent) ||
        !nextField(line, position, device) || !nextField(line, position, root) ||
        !nextField(line, position, target) || !nextField(line, position, mountOptions))
        return false;
    std::string_view optional;
    do {
        if (!nextField(line, position, optional))
            return false;
    } while (optional != "-");
    if (!nextField(line, position, type) || !nextField(line, position, source) ||
        !nextField(line, position, superOptions))
        return false;
    unsigned number = 0;
    const std::size_t colon = device.find(':');
    if (!parseNumber(id, number) || colon == std::string_view::npos ||
        !parseNumber(device.substr(0, colon), entry.major) ||
        !parseNumber(device.substr(colon + 1), entry.minor) || root.empty() || target.empty() || type.empty())
        return false;
    entry.id = static_cast<int>(number);
    entry.root = unmangle(root);
    entry.target = unmangle(target);
    entry.fsType = unmangle(type);
    entry.source = unmangle(source);
    entry.fsOptions.assign(superOptions);
    // Read-only either for this mount point or for the whole file system.
    entry.readOnly = hasOption(std::string(mountOptions), "ro") || hasOption(entry.fsOptions, "ro");
    return true;
}

// The kernel names the root file system's device "/dev/root" when it was
// given by number; the device's own name comes from sysfs.
void nameRootDevice(MountEntry& entry) {
    if (entry.source != "/dev/root")
        return;
    const std::string folder = sysfsBlockFolder(entry.major, entry.minor);
    if (folder.empty())
        return;
    const std::string name = "/dev/" + folder.substr(folder.find_last_of('/') + 1);
    if (::access(name.c_str(), F_OK) == 0)
        entry.source = name;
}

// The whole file in one piece: the kernel builds /proc tables a page at a
// time, so a large buffer takes them in few calls.
bool readWholeFile(const std::string& path, std::string& text, int& failure) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) {
        failure = errno;
        return false;
    }
    text.resize(65536);
    std::size_t used = 0;
    for (;;) {
        const ssize_t count = readFull(file.get(), &text[used], text.size() - used);
        if (count < 0) {
            failure = errno;
            return false;
        }
        used += static_cast<std::size_t>(count);
        if (used < text.size())
            break; // the end came first
        text.resize(2 * text.size());
    }
    text.resize(used);
    return true;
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
    std::string text;
    int failure = 0;
    if (!readWholeFile(mountInfoPath, text, failure)) {
        error = "cannot read " + mountInfoPath + ": " + std::strerror(failure);
        return false;
    }
    out.clear();
    const std::string_view all(text);
    MountEntry entry;
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        // A line that is not a mount (there should be none) is passed over.
        if (parseLine(all.substr(start, end - start), entry)) {
            nameRootDevice(entry);
            out.push_back(std::move(entry));
            entry = MountEntry();
        }
        start = end + 1;
    }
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
