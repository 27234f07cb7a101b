/*
 * Reads a folder's ".hidden" list through Platform::readRegularFile, capped at kMaxBytes, and
 * keeps its non-empty lines sorted for contains. It also appends names to that list. Each add
 * reads the list again, so membership, status and the size cap are checked against the file as it
 * is at that moment.
 */
#include <ZKFramework/Files/HiddenList.h>

#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Platform/PrivateFile.h>

#include <algorithm>

namespace ZK {

HiddenList::HiddenList(Status status, std::string content) : _status(status), _bytes(content.size()) {
    // Splits on '\n' and drops empty lines; a last line without a break still counts, so "a\n\nb"
    // gives a and b.
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        if (end > start)
            _names.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    // Sorted so that contains can use binary_search.
    std::sort(_names.begin(), _names.end());
    _endsWithBreak = content.empty() || content.back() == '\n';
}

std::string HiddenList::listPathOf(const std::string& folder) {
    // "/" gives "/.hidden", "a" gives "a/.hidden", and an empty folder gives ".hidden".
    return folder.empty() || folder.back() == '/' ? folder + ".hidden" : folder + "/.hidden";
}

std::string HiddenList::folderOf(const std::string& item) {
    return Platform::folderOf(item);
}

HiddenList HiddenList::ofFolder(const std::string& folder) {
    std::string content;
    const Status status = Platform::readRegularFile(listPathOf(folder), kMaxBytes, content);
    return HiddenList(status, std::move(content));
}

bool HiddenList::contains(const std::string& name) const {
    return std::binary_search(_names.begin(), _names.end(), name);
}

bool HiddenList::existingItem(const std::string& path, std::string& item, std::string& name) {
    item = path;
    FileActionHelper::RemoveTrailingSeparator(item);
    FileActionHelper::GetFileName(item, name);
    return !name.empty() && FileActionHelper::DoesPathExist(item);
}

bool HiddenList::add(const std::string& item, const std::string& name) {
    if (name.find('\n') != std::string::npos)
        return false;
    const std::string folder = folderOf(item);
    const HiddenList list = ofFolder(folder);
    // Only a list that was read, or is absent, may be appended to; an ignored list is left
    // untouched.
    if (list.status() != Status::Read && list.status() != Status::Absent)
        return false;
    if (list.contains(name))
        return true;
    // A list whose last line has no line break gets one first, so the new
    // name stays a line of its own.
    const std::string line = (list._endsWithBreak ? "" : "\n") + name + "\n";
    // _bytes is the size read just before, so this check keeps the file at most kMaxBytes after
    // the append.
    return list._bytes + line.size() <= kMaxBytes && Platform::appendToRegularFile(listPathOf(folder), line);
}

} // namespace ZK
