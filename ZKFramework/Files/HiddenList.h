#pragma once

#include <string>

namespace ZK {

// The file managers' convention for hiding a name without renaming it: the
// item's folder holds a ".hidden" file listing hidden names, one a line.
class HiddenList {
public:
    // The item a path names (without a trailing separator) and its file
    // name; false when it has no name or does not exist.
    static bool existingItem(const std::string& path, std::string& item, std::string& name);
    // Whether the ".hidden" file beside the item lists its name.
    static bool contains(const std::string& item, const std::string& name);
    // Appends the name to the ".hidden" file beside the item, unless listed.
    static bool add(const std::string& item, const std::string& name);

private:
    static std::string listPathFor(const std::string& item);
};

} // namespace ZK
