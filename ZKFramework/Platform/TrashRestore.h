#pragma once

#include <string>

namespace ZK::Platform {

// What restoring an item from the trash came to.
enum class TrashRestore { Restored, NotInTrash, NameTaken, Failed };

// Puts the item last trashed from path back in its place (the freedesktop.org
// trash that moveToTrash writes): looks through the .trashinfo records of the
// home trash and of the trash folders at the top of the path's file system,
// takes the newest one whose Path is the path, renames its item back (never
// over an item that has the name now) and deletes the record. Anything but
// Restored comes with why in reason, for the user.
TrashRestore restoreFromTrash(const std::string& path, std::string& reason);

} // namespace ZK::Platform
