#include "Platform/Spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

extern char** environ;

namespace ZK::Platform {
namespace {

// Only children started here are reaped here, so other code's children keep
// their exit status for their own waitpid.
std::mutex childrenLock;
std::vector<pid_t> children;

void reapEndedChildren() {
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; }),
                   children.end());
}

} // namespace

bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingFolder) {
    if (program.empty())
        return false;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    bool ready =
        workingFolder.empty() || ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) == 0;
    pid_t child = 0;
    std::lock_guard<std::mutex> lock(childrenLock);
    reapEndedChildren();
    // glibc reports a failed chdir or exec as the result, so success means
    // the program really runs.
    const bool started =
        ready && ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    if (started)
        children.push_back(child);
    return started;
}

} // namespace ZK::Platform
