/*
 * Lets the job system run jobs on a BlockingWorkPool by turning each posted job into a Work item,
 * with or without a strand; the priority argument is ignored. Running the work runs the job
 * through its manager. Giving up aborts the job and tells a BlockingJob, and a refused job is
 * aborted and run at once so it ends through the manager.
 */
#include <ZKFramework/Blocking/BlockingJobPool.h>

#include <ZKFramework/Blocking/BlockingJob.h>
#include <ZKFramework/Jobs/detail/ManagerAccess.h>

namespace ZK::detail {

BlockingJobPool::BlockingJobPool(JobManager* manager, const std::string& name, BlockingWorkPool& work)
    : JobPool(manager, name), _work(work) {}

void BlockingJobPool::post(const RefPtr<Job>& job, std::uint32_t) {
    // An empty order puts the work on no strand.
    submit(job, std::string());
}

void BlockingJobPool::postOnStrand(const RefPtr<Job>& job, const std::string& strandName, std::uint32_t) {
    submit(job, strandName);
}

void BlockingJobPool::submit(const RefPtr<Job>& job, const std::string& order) {
    JobManager* const manager = _manager;
    // A job that is not a BlockingJob keeps the Work's default deadline and gets no canceller or
    // callbacks.
    BlockingJob* const blocking = dynamic_cast<BlockingJob*>(job.get());
    BlockingWorkPool::Work work;
    work.order = order;
    if (blocking)
        work.deadline = blocking->deadline();
    work.run = [manager, job] {
        ManagerAccess::runJob(*manager, job);
    };
    work.giveUp = [manager, job, blocking](const BlockingWorkPool::GiveUp& why) {
        job->abort();
        if (blocking)
            blocking->onGivenUp(why);
        // One that never ran ends here: the run step sees the abort.
        if (!why.started)
            ManagerAccess::runJob(*manager, job);
    };
    BlockingWorkPool::Canceller cancel;
    // A canceller is asked for only when there is a BlockingJob to keep it.
    const BlockingWorkPool::Refusal refused = _work.submit(std::move(work), blocking ? &cancel : nullptr);
    if (refused == BlockingWorkPool::Refusal::None) {
        if (blocking)
            blocking->setCanceller(std::move(cancel));
        return;
    }
    // Running the aborted job on this thread lets its run step see the abort and its finish step
    // run.
    job->abort();
    if (blocking)
        blocking->onRefused(refused);
    ManagerAccess::runJob(*manager, job);
}

} // namespace ZK::detail
