#pragma once

#include <string>

namespace ZK::Platform {

// The desktop's file actions, through GIO. None of them goes through a shell
// command line; each returns false when the desktop reports a failure.

// Moves the file or folder to the user's trash (the freedesktop.org trash:
// $XDG_DATA_HOME/Trash for the home file system, else the volume's own
// .Trash-uid folder), writing its .trashinfo record so it can be restored.
bool moveToTrash(const std::string& path);
// The same; when it fails, reason says why as the desktop library put it
// (no trash on that file system, a trash folder that is not the user's, no
// permission).
bool moveToTrash(const std::string& path, std::string& reason);

// Opens the path with the application the desktop chose for its type.
bool openWithDefaultApplication(const std::string& path);

// Shows the item selected in the file manager (its ShowItems call on the
// session bus); where no file manager answers, opens the containing folder.
bool revealInFileManager(const std::string& path);

} // namespace ZK::Platform
