#pragma once

#include <ZKFramework/Jobs/JobManager.h>

namespace ZK::detail {

class FinishStage;
class SyncRegistry;

// The job runtime's one way into the manager: its run and finish steps, its
// finish stage and its JobSync registry. Used only by the pools and JobSync
// (and tests that play the service thread).
class ManagerAccess {
public:
    static void runJob(JobManager& manager, const RefPtr<Job>& job) { manager.runJob(job); }
    static void finishJob(JobManager& manager, const RefPtr<Job>& job, JobResult result) {
        manager.finishJob(job, result);
    }
    static FinishStage& finishStage(JobManager& manager) { return *manager._finishStage; }
    static SyncRegistry& syncs(JobManager& manager) { return *manager._syncs; }
};

} // namespace ZK::detail
