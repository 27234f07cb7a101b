#pragma once

#include <string>

namespace ZK {

// Where the server listens and clients connect when no path is given:
// $XDG_RUNTIME_DIR/quorvane/pipe, else pipe in the folder quorvane-<user id>
// of the temporary folder ($TMPDIR or /tmp).
std::string defaultPipePath();

} // namespace ZK
