#include "JobLink.h"

#include "Jobs/JobManager.h"
#include "QvMain.h"

namespace {

ZK::JobManager& jobManager() {
    return *static_cast<ZK::JobManager*>(QvMain::getJobManager());
}

} // namespace

void setJobUIWindow(ZK::Platform::HWND window) {
    jobManager().setUIWindow(window);
}

void runOneUIJob() {
    jobManager().processUIJob();
}

void shutDownJobs() {
    jobManager().shutdown();
}
