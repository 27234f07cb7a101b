#pragma once

#include <ZKFramework/Blocking/BlockingWorkPool.h>
#include <ZKFramework/Jobs/Job.h>

#include <chrono>
#include <mutex>

namespace ZK {

namespace detail {
class BlockingJobPool;
}

// A job of the job system whose run step may block in the kernel: it is
// submitted to a BlockingWorkPool's job pool (BlockingWorkPool::jobPool(),
// on a strand to run after the jobs of that strand), runs on a worker of
// that pool under its deadline and abort flag, and has its finish step
// like any job. Beyond a job's callbacks it hears when the pool gives up on
// it (late, stopping, cancelled: while run may still go on) or refuses it
// (it then ends Aborted without running), and it can be cancelled.
class BlockingJob : public Job {
public:
    // Gives up on the job at once: a queued one never runs and ends
    // Aborted; a running one is aborted (its next Platform::MountCall
    // refuses) and its worker no longer counts, so a worker held in a call
    // that does not return is replaced. onGivenUp(Cancelled) is called
    // unless the pool gave up on the job already. Callable from any thread;
    // nothing once the job has ended.
    void cancel();

    // The job's deadline: negative takes the pool's, zero is none (long
    // work stopped by cancel).
    virtual std::chrono::milliseconds deadline() const { return std::chrono::milliseconds(-1); }
    // Called once, on a thread of the pool, when the pool gives up on the
    // job (started says whether run had begun; it may still be going on).
    virtual void onGivenUp(const BlockingWorkPool::GiveUp& why) {}
    // Called on the submitting thread when the pool refuses the job.
    virtual void onRefused(BlockingWorkPool::Refusal why) {}

private:
    friend class detail::BlockingJobPool;

    // The pool's way to give up on the job, once it is queued.
    void setCanceller(BlockingWorkPool::Canceller cancel);

    std::mutex _cancelLock;
    BlockingWorkPool::Canceller _cancel;
    bool _cancelled = false;
};

} // namespace ZK
