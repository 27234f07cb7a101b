#include "HiddenWindow.h"
#include "HostServer.h"
#include "JobLink.h"
#include "QvMain.h"
#include "QvViewNativeUtils.h"
#include <ZKFramework/Blocking/BlockingWorkPool.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Platform/FreeMemory.h>
#include <ZKFramework/Platform/SignalCloser.h>

#include <cstdlib>

namespace {

// The job system's threads must not outlive main, whichever way it returns.
// Blocks from this size up get mappings of their own (request bodies of up
// to 16 MiB grow through them).
constexpr std::size_t LargeBlockBytes = 256 * 1024;

struct JobShutdown {
    ~JobShutdown() { shutDownJobs(); }
};

int runShell(int argc, char** argv) {
    // SIGINT, SIGTERM and SIGHUP close the window, which ends the loop; from
    // the very start, so a signal during start-up still ends cleanly.
    ZK::Platform::SignalCloser closer;
    // Log lines leave from a thread of their own (started here, so it blocks
    // the signals the watcher takes); each is written before the process
    // ends, whichever way it ends.
    ZK::Logger::getInstance().writeInBackground();
    JobShutdown jobShutdown;
    HiddenWindow hidden(nullptr);
    closer.setWindow(hidden.window);

    QvMain::_s_app_context context = {};
    context.console = true;
    context.background = true;
    // The build number the shell hands the host; the host only keeps it.
    context.build = 11088;
    if (!QvMain::getSharedInstance().init(argc, argv, &context))
        return -1;

    HostServer host;
    host.start();
    // Kept as the shell's start-up step; the server shows no view.
    QvViewNativeUtils::EnableHiDPI();
    // 0 once the window is closed; another status when the host asked for
    // it (a server that could not start).
    const int status = runMessageLoop();
    host.stop();
    return status;
}

} // namespace

int main(int argc, char** argv, char** envp) {
    // Log lines to a reader that went away (quorvane-server | head -1) must
    // not end the server.
    ZK::Platform::ignoreBrokenPipeSignal();
    // A large request body goes back to the system when it is freed.
    ZK::Platform::mapLargeBlocksApart(LargeBlockBytes);
    try {
        const int status = runShell(argc, argv);
        // Threads still in a call into a file system that stopped answering
        // could wake while the process's static objects are destroyed: end
        // without destroying them (everything of ours has stopped by now).
        if (const unsigned stuck = ZK::BlockingWorkPool::threadsLeftBehind()) {
            ZK::Logger::getInstance().getComponent("AppSvr")->warning(
                "Exiting with ", stuck, " thread(s) still waiting for a file system");
            ZK::Logger::getInstance().stopWritingInBackground();
            std::_Exit(status);
        }
        return status;
    } catch (...) {
        // Caught only so the stack is unwound first (server deleted, threads
        // joined); the exception still ends the process.
        throw;
    }
}
