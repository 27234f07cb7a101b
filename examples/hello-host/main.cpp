// hello-host: a host program of its own, built against the installed
// ZKFramework SDK. Usage:
//   hello-host [--content DIR] [--pipe PATH] [--log FILE]
// It logs its ports, the token and the client URL, and serves until SIGINT,
// SIGTERM or SIGHUP. With --log, its own "Serving" line also goes to FILE,
// a stream the component owns.
#include "HelloServer.h"
#include "HelloWindow.h"

#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Platform/SignalCloser.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// The job system's threads end before main returns, whichever way it does.
struct JobShutdown {
    ~JobShutdown() {
        if (ZK::JobManager* jobs = ZK::JobManager::peekInstance())
            jobs->shutdown();
    }
};

int serve(const std::string& contentRoot, const std::string& pipePath, const std::string& logFile) {
    ZK::Platform::SignalCloser closer;
    JobShutdown jobShutdown;
    HelloWindow window;
    closer.setWindow(window.handle());

    HelloServer server(contentRoot, pipePath);
    if (server.init() != 0 || server.start() != 0)
        return 1;
    std::string url;
    server.getClientUrl(url);
    server.appendClientParameters(url);
    // In the fragment, which the browser never sends: the page proves it holds it.
    url += "#token=" + server.token();
    ZK::LoggingComponent* log = ZK::Logger::getInstance().getComponent("Hello");
    log->info("Token: ", server.token());
    log->info("Client URL: ", url);
    if (!logFile.empty()) {
        ZK::LoggingComponent* own = ZK::Logger::getInstance().getComponent("HelloFile");
        // The component owns the stream from here on and closes it when it goes.
        own->adoptOutput(new std::ofstream(logFile, std::ios::app));
        own->info("Serving ", url);
    }
    HelloWindow::runMessageLoop();
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ZK::Platform::ignoreBrokenPipeSignal();
    std::string contentRoot = HELLO_CONTENT_DIR;
    std::string pipePath;
    std::string logFile;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--content") == 0)
            contentRoot = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--pipe") == 0)
            pipePath = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--log") == 0)
            logFile = argv[++i];
        else {
            std::cerr << "usage: hello-host [--content DIR] [--pipe PATH] [--log FILE]\n";
            return 2;
        }
    }
    return serve(contentRoot, pipePath, logFile);
}
