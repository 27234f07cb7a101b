#pragma once

#include <ZKFramework/Jobs/Job.h>
#include <ZKFramework/Jobs/detail/HandOffQueue.h>
#include <ZKFramework/Jobs/detail/JobRuntimeAccess.h>
#include <ZKFramework/Jobs/detail/SyncRegistry.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>
#include <memory>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace ZK {
class JobManager;
}

namespace ZK::detail {

class JobPool;

// Every job's finish step, owned by its manager: the finish queue the run
// steps push onto, the service strand that drains it (on the service pool's
// queue), and the drain's leaving batch, through which finished jobs leave
// their JobSyncs.
//
// Invariants:
// - the finish queue is open exactly while a service pool is attached; the
//   service lock (shared by pushers, taken alone to attach or detach) keeps
//   the strand from going away under a post;
// - one drain runs at a time, on the service strand, and finish steps run
//   one at a time, oldest first;
// - the leaving batch belongs to the drain: only the draining thread touches
//   it, and any wait on that thread for a job must flush it first
//   (flushOnThisThread; JobSync::wait does), or the job never leaves;
// - a finish step runs with no lock held; the batch takes the sync registry's
//   lock, then JobSyncs' locks, once per batch.
class FinishStage {
public:
    using Queue = boost::asio::io_context;

    FinishStage(JobManager& manager, SyncRegistry& syncs);
    FinishStage(const FinishStage&) = delete;
    FinishStage& operator=(const FinishStage&) = delete;

    // Makes pool, running queue, the service pool: its strand drains the
    // finish queue from now on.
    void attach(JobPool& pool, Queue& queue);
    // When pool is the service pool: finish steps are no longer queued, and
    // those queued are dropped (they never run).
    void stopQueuing(JobPool& pool);
    // Frees the service strand if it lives on queue, whose workers have ended.
    void releaseStrand(const Queue& queue);

    // Queues the job's finish step with result; nothing when there is no
    // service pool (any more).
    void push(const RefPtr<Job>& job, JobResult result);
    // The service strand's handler: finishes queued jobs on pool (its
    // finishJob) until the queue stays empty.
    void drain(JobPool& pool);
    // The finish step: children released (submitted, or aborted by the
    // parent's policy), the job reset, onFinished, the job out of its
    // JobSyncs (through the batch on the draining thread).
    void finish(const RefPtr<Job>& job, JobResult result);
    // Flushes the leaving batch when the calling thread is the draining one.
    void flushOnThisThread();

    // While one lives, finished jobs that JobSyncs track leave them
    // together, at flush and at its end, instead of one by one: the service
    // thread then takes the registry's lock and each JobSync's lock once per
    // batch, and a submitter that holds a JobSync's lock meanwhile delays a
    // batch, not every finish step. The drain makes one; a test may play the
    // draining thread with one while nothing else drains.
    class LeavingBatch {
    public:
        explicit LeavingBatch(FinishStage& stage);
        ~LeavingBatch();
        LeavingBatch(const LeavingBatch&) = delete;
        LeavingBatch& operator=(const LeavingBatch&) = delete;
        // Releases the jobs collected so far.
        void flush();

    private:
        friend class FinishStage;
        FinishStage& _stage;
        std::vector<FinishedRun> _jobs;
    };

private:
    using FinishQueue = HandOffQueue<JobQueueHook>;

    // Fetches what the finish steps of upcoming and the jobs after it read.
    static void prefetch(const JobBase* upcoming);
    void leave(const RefPtr<Job>& job, std::uint32_t run);

    JobManager& _manager;
    SyncRegistry& _syncs;
    std::shared_mutex _serviceLock;
    JobPool* _servicePool = nullptr;
    std::unique_ptr<boost::asio::io_context::strand> _serviceStrand;
    FinishQueue _queue{false};
    // The draining thread and its batch; the batch is touched by that
    // thread only.
    std::atomic<std::thread::id> _drainingThread{};
    LeavingBatch* _batch = nullptr;
};

} // namespace ZK::detail
