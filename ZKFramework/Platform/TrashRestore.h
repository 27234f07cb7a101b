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
// With a record's name (what newestTrashRecord gave), that record only.
TrashRestore restoreFromTrash(const std::string& path, const std::string& record, std::string& reason);

// The name of the newest record of the trash naming path (the item's name
// in the trash's "files" folder): right after moveToTrash, the record it
// made. Empty when there is none.
std::string newestTrashRecord(const std::string& path);

} // namespace ZK::Platform
