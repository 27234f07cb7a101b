#include "Files/HiddenList.h"

#include "Files/FileActionHelper.h"

#include <fstream>

namespace ZK {

std::string HiddenList::listPathFor(const std::string& item) {
    const std::size_t separator = item.find_last_of('/');
    return separator == std::string::npos ? std::string(".hidden")
                                          : item.substr(0, separator + 1) + ".hidden";
}

bool HiddenList::existingItem(const std::string& path, std::string& item, std::string& name) {
    item = path;
    FileActionHelper::RemoveTrailingSeparator(item);
    FileActionHelper::GetFileName(item, name);
    return !name.empty() && FileActionHelper::DoesPathExist(item);
}

bool HiddenList::contains(const std::string& item, const std::string& name) {
    std::ifstream list(listPathFor(item));
    std::string line;
    while (std::getline(list, line))
        if (line == name)
            return true;
    return false;
}

bool HiddenList::add(const std::string& item, const std::string& name) {
    if (contains(item, name))
        return true;
    const std::string path = listPathFor(item);
    // A list whose last line has no line break gets one first, so the new
    // name stays a line of its own.
    bool needsBreak = false;
    {
        std::ifstream existing(path, std::ios::binary | std::ios::ate);
        if (existing && existing.tellg() > 0) {
            existing.seekg(-1, std::ios::end);
            needsBreak = existing.get() != '\n';
        }
    }
    std::ofstream list(path, std::ios::app | std::ios::binary);
    if (needsBreak)
        list << '\n';
    list << name << '\n';
    list.flush();
    return static_cast<bool>(list);
}

} // namespace ZK
