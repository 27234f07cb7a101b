#pragma once

#include <functional>
#include <string>

namespace ZK::Platform {

// Reads a folder's entries in the order the system gives them, with the kind
// of each where the file system tells it with the entry (no look at the
// item); a link, or an entry of unknown kind, is looked at once, following
// the link, so a link to a folder counts as a folder. "." and ".." are left
// out. Returns 0, or the errno value that stopped the reading.
int readFolderEntries(const std::string& folder,
                      const std::function<void(const char* name, bool isDirectory)>& entry);

} // namespace ZK::Platform
