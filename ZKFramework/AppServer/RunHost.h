#pragma once

#include <ZKFramework/AppServer/HostOptions.h>
#include <ZKFramework/AppServer/WebAppServer.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZK {

// How runHost runs a host program.
struct HostRunOptions {
    // The program's name, in its usage and its messages.
    std::string program = "host";
    // The folder served under /content/ unless --content names another.
    std::string contentRoot;
    // The hidden window's class name (see HostWindow).
    std::string windowClass = "ZkHostWindow";
    // Whether afterEachMessage must also run when nothing happens (a 10 ms
    // timer keeps the loop turning); an idle host without it sleeps.
    bool periodicWork = false;
    // Runs on the main thread after every message of the loop.
    std::function<void()> afterEachMessage;
    // What --content and --pipe default to, as the usage says it (the
    // content folder above, and "none", when empty).
    std::string contentDefault;
    // What --pipe defaults to, as the usage says it.
    std::string pipeDefault;
    // Options of the host's own, each with a value (see
    // HostOptions::hostOptions); their values come in HostOptions::hostValues.
    std::map<std::string, std::string> hostOptions;
    // Whether a server given to HostRun::serve logs "Client URL: " with
    // its address and, in the fragment, the access token once it started.
    bool logClientUrl = true;
};

// What a host's setup gets from runHost: the command line as read, and the
// ways to hand over what runs until the loop ends.
class HostRun {
public:
    // A run with the command line as read.
    explicit HostRun(HostOptions options) : _options(std::move(options)) {}
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    // The command line (contentRoot resolved to HostRunOptions::contentRoot
    // when --content was not given).
    const HostOptions& options() const { return _options; }

    // Runs server until the loop ends: its transports and ports from the
    // options (WebAppServer::useHostOptions), init (unless the server ran it
    // already), start (a failure ends the process with status 1; the log
    // says why); after the loop it is stopped and deleted before the job
    // system stops. At most one server.
    void serve(std::unique_ptr<WebAppServer> server);
    // Runs stop after the loop (a host that starts and owns its server
    // itself stops and deletes it there), then destroys it with what it
    // holds; stop steps run in the reverse order of their handing over,
    // after the server given to serve is deleted, before the job system
    // stops.
    void atStop(std::function<void()> stop);

    // The server given to serve (null before).
    WebAppServer* server() const { return _server.get(); }

private:
    friend int runHost(int argc, char** argv, const HostRunOptions& how,
                       const std::function<int(HostRun&)>& setup);

    // Steps 2 to 6 of runHost.
    int loop(const HostRunOptions& how, const std::function<int(HostRun&)>& setup);
    // After setup: 0, or the status to end with.
    int startServer(const HostRunOptions& how);
    // After the loop.
    void stopAll();

    HostOptions _options;
    std::unique_ptr<WebAppServer> _server;
    std::vector<std::function<void()>> _stops;
};

// What a host does before the loop: make its server (HostRun::serve) or
// start its own (HostRun::atStop). 0 runs the loop; anything else ends the
// process at once with that status.
using HostSetup = std::function<int(HostRun& run)>;

// The whole life of a host program in one call, in this order:
// 1. The standard command line (HostOptions): --help prints the usage alone
//    and returns 0; a bad option prints the reason and the usage to
//    standard error and returns 255. Nothing else has happened yet.
// 2. Log level and writing (--log-level, --log-sync); SIGINT, SIGTERM and
//    SIGHUP end the loop (Platform::SignalCloser, from here on, so a signal
//    during start-up ends cleanly too); a write to a reader that went away
//    fails instead of ending the process.
// 3. The main thread's HostWindow, handed to the job manager.
// 4. setup; then the server it handed over is started.
// 5. The service manager that started the process (a systemd unit of
//    Type=notify) is told that the service is ready; the message loop runs
//    until a signal or a PostQuitMessage; the manager is told it stops.
// 6. The server stopped and deleted, the stop steps, the job system shut
//    down. Threads still stuck in a file system that stopped answering
//    (BlockingWorkPool::threadsLeftBehind) are logged and the process ends
//    at once (std::_Exit) with the status, since they could wake while
//    static objects are destroyed; else the status is returned.
// The status: the loop's (0 after a signal), 1 when the server did not
// start, setup's when not 0.
int runHost(int argc, char** argv, const HostRunOptions& how, const HostSetup& setup);

} // namespace ZK
