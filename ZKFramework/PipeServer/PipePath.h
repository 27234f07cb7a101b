#pragma once

#include <string>

namespace ZK {

// Where the server listens and clients connect when no path is given:
// $XDG_RUNTIME_DIR/quorvane/pipe. Without a runtime folder (no session),
// quorvane/pipe in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache),
// which another user cannot make in advance as they can a folder in /tmp;
// only where no home folder is known either, pipe in the folder
// quorvane-<user id> of the temporary folder ($TMPDIR or /tmp).
std::string defaultPipePath();

// Whether defaultPipePath lies in the session's runtime folder.
bool pipePathIsInRuntimeFolder();

} // namespace ZK
