#pragma once

#include <string>

namespace ZK::Platform {

// Files and folders that only this user may read or change: the IPC socket's
// folder and the state the server keeps in it between runs.

// The folder that holds path ("." for a bare name).
std::string folderOf(const std::string& path);

// Creates the missing folders of folder with mode 0700, then checks that
// nobody but this user (or root) can change what lies in it: otherwise
// another user could swap the files in it for their own. The folder must not
// be a symbolic link, and the folder above must not let other users replace
// it; a folder of this user that others may enter is made 0700 (false when
// that fails).
bool preparePrivateFolder(const std::string& folder, std::string& reason);

// Reads a small file (at most 4 KiB) that this user owns and that nobody
// else may read or write, without following a symbolic link. False when the
// file is missing (reason stays empty) or is not such a file (reason says
// why: its content may be known to others and must not be trusted).
bool readPrivateFile(const std::string& path, std::string& text, std::string& reason);

// Replaces path whole with text in a file of mode 0600, in a private folder
// it prepares first; readers see the old or the new content, never a part.
bool writePrivateFile(const std::string& path, const std::string& text, std::string& reason);

} // namespace ZK::Platform
