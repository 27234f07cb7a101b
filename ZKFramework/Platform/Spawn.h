#pragma once

#include <string>
#include <vector>

namespace ZK::Platform {

// Starts the program (a path; no search of PATH, no shell) with exactly these
// arguments after its own name, in the given working folder, and does not
// wait for it. False when it cannot be started (missing, not executable, bad
// folder). Children that have ended are reaped on the next call, so a
// long-running server collects no more than its running children. The
// program inherits no descriptor beyond standard input, output and error,
// and starts with every signal at its default action and none blocked.
bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingFolder);

} // namespace ZK::Platform
