#include "JobLink.h"

#include "QvMain.h"
#include <ZKFramework/Jobs/JobManager.h>

void setJobUIWindow(ZK::Platform::HWND window) {
    QvMain::getJobManager().setUIWindow(window);
}

void runOneUIJob() {
    // A UI job may have ended the job system (shutdownAndDestroyAsync):
    // then nothing is left to run, and no new manager is made for it.
    if (ZK::JobManager* jobs = ZK::JobManager::peekInstance())
        jobs->processUIJob();
}

void shutDownJobs() {
    if (ZK::JobManager* jobs = ZK::JobManager::peekInstance())
        jobs->shutdown();
}
