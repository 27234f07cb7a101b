#pragma once

#include <ZKFramework/Jobs/detail/JobPool.h>

namespace ZK {
class BlockingWorkPool;
}

namespace ZK::detail {

// The job pool through which the job system runs jobs on a
// BlockingWorkPool: it has no threads of its own; each job is one piece of
// the pool's work (a strand is the work's order), whose run step is the
// manager's, and which, given up on or refused before it runs, ends Aborted
// through the same step without running. BlockingJobs hear of both and get
// their canceller. A job's delay is not kept: blocking work is never
// scheduled.
class BlockingJobPool : public JobPool {
public:
    BlockingJobPool(JobManager* manager, const std::string& name, BlockingWorkPool& work);

    void post(const RefPtr<Job>& job, std::uint32_t delayMS) override;
    void postOnStrand(const RefPtr<Job>& job, const std::string& strandName, std::uint32_t delayMS) override;

private:
    void submit(const RefPtr<Job>& job, const std::string& order);

    // Outlives this pool: its owner removes this pool from the manager first.
    BlockingWorkPool& _work;
};

} // namespace ZK::detail
