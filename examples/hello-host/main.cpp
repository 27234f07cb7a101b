// hello-host: a host program of its own, built against the installed
// ZKFramework SDK. `hello-host --help` lists its options (the standard ones
// of every host, and --log FILE). It logs its ports and the client URL
// (the token in its fragment), and serves until SIGINT, SIGTERM or SIGHUP.
#include "HelloServer.h"

#include <ZKFramework/AppServer/RunHost.h>

#include <memory>

int main(int argc, char** argv) {
    ZK::HostRunOptions how;
    how.program = "hello-host";
    // Its web page is served from the source folder unless --content says else.
    how.contentRoot = HELLO_CONTENT_DIR;
    how.hostOptions["--log"] = "FILE        also write the \"Serving\" line to FILE, a stream of its own";
    return ZK::runHost(argc, argv, how, [](ZK::HostRun& run) {
        const auto logFile = run.options().hostValues.find("--log");
        run.serve(std::make_unique<HelloServer>(
            run.options().contentRoot, logFile == run.options().hostValues.end() ? "" : logFile->second));
        return 0;
    });
}
