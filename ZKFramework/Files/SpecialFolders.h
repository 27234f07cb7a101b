#pragma once

#include <string>
#include <string_view>

namespace ZK {

// The user's and the system's well-known folders. Each fills out and returns
// true, or returns false when the folder is not known.

// The home folder.
bool GetUserProfileFolder(std::string& out);
// The desktop, documents and videos folders of the user-dirs configuration.
bool GetDesktopFolder(std::string& out);
// The user's documents folder; false when it has none.
bool GetDocumentsFolder(std::string& out);
// The user's videos folder; false when it has none.
bool GetVideosFolder(std::string& out);
// Data of this machine's user ($XDG_DATA_HOME, ~/.local/share).
bool GetLocalAppDataFolder(std::string& out);
// Settings that follow the user ($XDG_CONFIG_HOME, ~/.config).
bool GetRoamingAppDataFolder(std::string& out);
// Data shared by all users (the first folder of $XDG_DATA_DIRS).
bool GetSharedAppDataFolder(std::string& out);
// Where add-on programs are installed (/opt).
bool GetProgramFilesFolder(std::string& out);
// $TMPDIR, else /tmp.
bool GetTempFolder(std::string& out);

// The running executable's full path; with fullPath false, its folder with a
// trailing "/".
bool GetExecutablePath(std::string& out, bool fullPath = true);

// A folder the program may write its data to: the local data folder, else
// the settings folder, else the documents folder (each created when missing),
// else a private temporary folder made once per process and returned again.
bool GetWritableDataFolder(std::string& out);

// Writes a resource compiled into the program (its bytes, as text up to the
// first zero byte) to the file at path, replacing it; false on any failure.
bool WriteResourceToFile(std::string_view resource, const std::string& path);

} // namespace ZK
