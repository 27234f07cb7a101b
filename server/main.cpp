#include "HostServer.h"
#include "QvMain.h"
#include "QvViewNativeUtils.h"
#include <ZKFramework/AppServer/RunHost.h>

#include <memory>

int main(int argc, char** argv, char** envp) {
    ZK::HostRunOptions how;
    how.program = "quorvane-server";
    how.windowClass = "QvSvrCls";
    how.contentDefault = QvMain::ContentDefault;
    how.pipeDefault = QvMain::PipeDefault;
    how.periodicWork = QvMain::getSharedInstance().hasPeriodicWork();
    how.afterEachMessage = [] {
        QvMain::getSharedInstance().processMessages();
    };
    // The host logs its own client URL, with the folder the page opens first.
    how.logClientUrl = false;
    return ZK::runHost(argc, argv, how, [argc, argv](ZK::HostRun& run) {
        QvMain::_s_app_context context = {};
        context.console = true;
        context.background = true;
        // The build number the shell hands the host; the host only keeps it.
        context.build = 11088;
        if (!QvMain::getSharedInstance().init(argc, argv, &context))
            return -1;
        // The host owns its server: HostServer makes and starts it (a start
        // that fails ends the loop with status 1); deleted after the loop.
        auto host = std::make_shared<HostServer>();
        run.atStop([host] { host->stop(); });
        host->start();
        // Kept as the shell's start-up step; the server shows no view.
        QvViewNativeUtils::EnableHiDPI();
        return 0;
    });
}
