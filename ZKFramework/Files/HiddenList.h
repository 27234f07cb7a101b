#pragma once

#include <ZKFramework/Platform/UntrustedFile.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ZK {

// The file managers' convention for hiding a name without renaming it: a
// folder's ".hidden" file lists hidden names, one a line. Anyone who may
// write the folder may plant that file, so it is read once per folder, only
// when it is a regular file (never through a final symbolic link, never
// waiting on a FIFO) and only when it holds at most kMaxBytes.
class HiddenList {
public:
    // Read: the list was read. Absent: the folder has none. NotRegularFile,
    // TooLarge, Unreadable: a list that is ignored (nothing is hidden by it),
    // for the caller to log.
    using Status = Platform::UntrustedFileStatus;

    static constexpr std::size_t kMaxBytes = 1024 * 1024;

    // Reads the ".hidden" file of the folder once; ask it for every entry.
    static HiddenList ofFolder(const std::string& folder);

    bool contains(const std::string& name) const;
    Status status() const { return _status; }
    // "read", "absent", "not a regular file", "too large", "unreadable".
    const char* describeStatus() const { return Platform::describe(_status); }

    // The item a path names (without a trailing separator) and its file
    // name; false when it has no name or does not exist.
    static bool existingItem(const std::string& path, std::string& item, std::string& name);
    // The folder that holds an item ("." for a bare name).
    static std::string folderOf(const std::string& item);
    // Appends the name to the ".hidden" file beside the item, unless listed.
    // False for a name holding a line break (it would list other names), when
    // the list is no regular file, would grow too large or cannot be written.
    static bool add(const std::string& item, const std::string& name);

private:
    HiddenList(Status status, std::string content);

    static std::string listPathOf(const std::string& folder);

    Status _status;
    // The names, sorted.
    std::vector<std::string> _names;
    std::size_t _bytes = 0;
    // The list's last line ends with a line break (or there is no line).
    bool _endsWithBreak = true;
};

} // namespace ZK
