#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace ZK::Test {

// Some libraries read the environment once per process (GLib's home, data
// and user folders). A test that needs its own environment runs its body in
// a fresh copy of the test executable: the parent calls runInChild with the
// variables, the copy runs the same test with isChild() true.

using Environment = std::vector<std::pair<std::string, std::string>>;

bool isChild();

// Runs the current test in a child with these variables set (the rest
// inherited) and returns its exit status: 0 when the child's test passed.
// With asUnprivileged, a child started by root first becomes the user
// "nobody", so that access checks apply to it. A launcher (a program and its
// arguments, found on PATH) runs the child, e.g. inside a session bus of its
// own.
int runInChild(const Environment& environment, bool asUnprivileged = false,
               const std::vector<std::string>& launcher = {});

// Waits until the file exists, at most for the timeout.
bool waitForFile(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A recorded start of files_argv_recorder: its working folder and arguments.
struct Recording {
    std::string folder;
    std::vector<std::string> arguments;
};
Recording readRecording(const std::string& path);

std::string recorderProgram();

} // namespace ZK::Test
