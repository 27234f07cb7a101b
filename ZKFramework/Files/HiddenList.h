#pragma once

#include <string>

namespace ZK {

// The file managers' convention for hiding a name without renaming it: the
// item's folder holds a ".hidden" file listing hidden names, one a line.
class HiddenList {
public:
    // Whether the ".hidden" file beside the item lists its name.
    static bool contains(const std::string& item, const std::string& name);
    // Appends the name to the ".hidden" file beside the item, unless listed.
    static bool add(const std::string& item, const std::string& name);

private:
    static std::string listPathFor(const std::string& item);
};

} // namespace ZK
