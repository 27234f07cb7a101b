#include <ZKFramework/Platform/Spawn.h>

#include <csignal>
#include <cstring>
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

    // The child gets none of our descriptors beyond 0 to 2 (whether or not
    // they were opened close-on-exec), the default action for every signal
    // (the server ignores SIGPIPE) and no blocked signal.
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // sigfillset leaves out the two signals glibc keeps for itself (32 and
    // 33), which its spawn would then leave ignored in the child: a set of
    // every bit gives them their default action too. They stay blocked in
    // the child until the exec, and no thread of ours can aim them at it.
    sigset_t everySignal, noSignal;
    std::memset(&everySignal, 0xff, sizeof everySignal);
    sigemptyset(&noSignal);
    bool ready = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                 ::posix_spawnattr_setsigdefault(&attributes, &everySignal) == 0 &&
                 ::posix_spawnattr_setsigmask(&attributes, &noSignal) == 0 &&
                 ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    ready = ready && (workingFolder.empty() ||
                      ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) == 0);
    pid_t child = 0;
    std::lock_guard<std::mutex> lock(childrenLock);
    reapEndedChildren();
    // glibc reports a failed chdir or exec as the result, so success means
    // the program really runs.
    const bool started =
        ready && ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ) == 0;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (started)
        children.push_back(child);
    return started;
}

} // namespace ZK::Platform
