#include <ZKFramework/AppServer/RunHost.h>

#include <ZKFramework/AppServer/HostWindow.h>
#include <ZKFramework/Blocking/BlockingWorkPool.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Platform/FreeMemory.h>
#include <ZKFramework/Platform/ServiceManager.h>
#include <ZKFramework/Platform/SignalCloser.h>

#include <cstdlib>
#include <iostream>

namespace ZK {

namespace {

// Blocks from this size up get mappings of their own (request bodies of up
// to 16 MiB grow through them).
constexpr std::size_t LargeBlockBytes = 256 * 1024;

// The job system's threads must not outlive the run, whichever way it ends.
struct JobShutdown {
    ~JobShutdown() {
        if (JobManager* jobs = JobManager::peekInstance())
            jobs->shutdown();
    }
};

} // namespace

int HostRun::loop(const HostRunOptions& how, const HostSetup& setup) {
    // From the very start, so a signal during start-up still ends cleanly.
    Platform::SignalCloser closer;
    // Started here, so its thread blocks the signals the closer takes.
    if (_options.logInBackground)
        Logger::getInstance().writeInBackground();
    JobShutdown jobShutdown;
    HostWindow window(how.windowClass, how.periodicWork);
    closer.setWindow(window.handle());
    // The server and the stop steps go before the job system, also when
    // an exception leaves the loop.
    struct StopSteps {
        HostRun& run;
        ~StopSteps() { run.stopAll(); }
    } stopSteps{*this};
    if (const int status = setup(*this))
        return status;
    if (const int status = startServer(how))
        return status;
    // A unit of Type=notify counts as started from here: its ports are
    // held (a host whose own start failed has asked the loop to end).
    std::string error;
    LoggingComponent* log = Logger::getInstance().getComponent("AppSvr");
    if (!Platform::notifyServiceReady(error))
        log->warning("The service manager could not be told that the server is ready: ", error);
    const int status = HostWindow::runMessageLoop(how.afterEachMessage);
    if (!Platform::notifyServiceStopping(error))
        log->warning("The service manager could not be told that the server stops: ", error);
    return status;
}

void HostRun::serve(std::unique_ptr<WebAppServer> server) {
    _server = std::move(server);
}

void HostRun::atStop(std::function<void()> stop) {
    _stops.push_back(std::move(stop));
}

int HostRun::startServer(const HostRunOptions& how) {
    if (!_server)
        return 0;
    _server->useHostOptions(_options);
    if (!_server->isInitialized() && _server->init() != 0)
        return 1;
    if (_server->start() != 0)
        return 1;
    if (how.logClientUrl && _server->getHttpPort() != 0)
        Logger::getInstance().getComponent("AppSvr")->info("Client URL: ", _server->getClientAddress());
    return 0;
}

void HostRun::stopAll() {
    // No request may reach a handler once the loop ended.
    _server.reset();
    while (!_stops.empty()) {
        std::function<void()> stop = std::move(_stops.back());
        _stops.pop_back();
        stop();
    }
}

int runHost(int argc, char** argv, const HostRunOptions& how, const HostSetup& setup) {
    Platform::ignoreBrokenPipeSignal();
    // A large request body goes back to the system when it is freed.
    Platform::mapLargeBlocksApart(LargeBlockBytes);
    HostOptions options;
    options.hostOptions = how.hostOptions;
    options.contentDefault = how.contentDefault.empty() ? how.contentRoot : how.contentDefault;
    options.pipeDefault = how.pipeDefault;
    std::string error;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!options.parse(arguments, error)) {
        std::cerr << how.program << ": " << error << "\n" << options.usage(how.program);
        return 255;
    }
    if (options.help) {
        std::cout << options.usage(how.program) << std::flush;
        return 0;
    }
    Logger& logger = Logger::getInstance();
    LogLevel level;
    if (Logger::parseLevel(options.logLevel, level))
        logger.setLevel(level);
    if (options.contentRoot.empty())
        options.contentRoot = how.contentRoot;
    HostRun run(std::move(options));
    int status;
    try {
        status = run.loop(how, setup);
    } catch (...) {
        // Caught only so the stack is unwound first (server deleted, threads
        // joined); the exception still ends the process.
        throw;
    }
    // Threads still in a call into a file system that stopped answering
    // could wake while the process's static objects are destroyed: end
    // without destroying them (everything of ours has stopped by now).
    if (const unsigned stuck = BlockingWorkPool::threadsLeftBehind()) {
        logger.getComponent("AppSvr")->warning("Exiting with ", stuck,
                                               " thread(s) still waiting for a file system");
        logger.stopWritingInBackground();
        std::_Exit(status);
    }
    return status;
}

} // namespace ZK
