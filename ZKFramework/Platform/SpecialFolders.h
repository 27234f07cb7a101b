#pragma once

#include <string>

namespace ZK::Platform {

// The user's and the system's well-known folders as the XDG base-directory
// and user-dirs conventions name them. Each gives an empty text when the
// folder is not known.

// $HOME, else the home folder of the user database.
std::string homeFolder();
// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string userDataFolder();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::string userConfigFolder();
// $XDG_CACHE_HOME when absolute, else ~/.cache.
std::string userCacheFolder();
// $XDG_RUNTIME_DIR when absolute: the session's private runtime folder.
std::string userRuntimeFolder();
// The first absolute entry of $XDG_DATA_DIRS, else /usr/local/share.
std::string sharedDataFolder();
// $TMPDIR when absolute, else /tmp.
std::string temporaryFolder();

enum class UserFolder { Desktop, Documents, Videos };

// The user's desktop, documents or videos folder from the user-dirs
// configuration (read once per process by GLib).
std::string userFolder(UserFolder which);

} // namespace ZK::Platform
