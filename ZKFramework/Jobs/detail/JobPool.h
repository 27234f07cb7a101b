#pragma once

#include <ZKFramework/Jobs/Job.h>
#include <ZKFramework/Jobs/JobNames.h>
#include <ZKFramework/Jobs/detail/HandOffQueue.h>
#include <ZKFramework/Jobs/detail/JobRuntimeAccess.h>
#include <ZKFramework/Mutex.h>
#include <ZKFramework/RefPtr.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZK {
class JobManager;
}

namespace ZK::detail {

class FinishStage;

// A named set of worker threads draining one event queue. Jobs go either to
// the pool (any free worker runs them) or to a named strand of the pool (jobs
// of one strand never overlap), optionally after a delay. The pool runs
// nothing itself: workers call back into the manager's run step, and the
// service strand, when this is the service pool, into its finish step.
//
// Invariants: workers start only through addThreads, which the owner calls
// once the pool (the most derived class included) is constructed, so no
// worker ever calls threadMain on a pool under construction; a job waits in
// at most one of the pool's hand-off queues; strands stay in the table until
// the workers have been joined, so handlers may keep pointers to entries;
// after shutdown nothing is posted (the manager removes a pool from its table
// before shutting it down).
class JobPool {
public:
    JobPool(JobManager* manager, const std::string& name);
    virtual ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // The virtual operations, in this order, are the pool's described
    // interface; UIJobPool overrides post and postOnStrand only.

    // Starts count more workers; returns count.
    virtual int addThreads(int count);
    virtual void createStrand(const std::string& strandName);
    // Makes this pool carry the manager's service strand.
    virtual void makeServicePool();
    // Stops the queue: run loops return and queued work never runs. The queue
    // itself stays until shutdown.
    void stopQueue();
    // Stops the queue, discards queued and delayed jobs and waits for every
    // worker to end. Does the work once.
    virtual void shutdown();
    virtual void post(const RefPtr<Job>& job, std::uint32_t delayMS);
    virtual void postOnStrand(const RefPtr<Job>& job, const std::string& strandName, std::uint32_t delayMS);
    virtual void runJob(const RefPtr<Job>& job);
    virtual void finishJob(const RefPtr<Job>& job, JobResult result);
    // Null sets the empty name.
    virtual void setCurrentStrand(const char* name);
    virtual void threadMain();

    // The service strand's handler: drains stage's finish queue on this pool.
    void runFinishSteps(FinishStage& stage);

    // Whether the calling thread is inside a run or finish step.
    static bool isInJobHandler();

    const std::string& getName() const { return _name; }

protected:
    using Queue = boost::asio::io_context;
    using Strand = boost::asio::io_context::strand;

    // The execution handler: the run step with the thread's strand set.
    void execute(const RefPtr<Job>& job, const char* strandName);
    // Queues the job's run step as a handler of its own on the pool's queue.
    void postHandler(const RefPtr<Job>& job, std::uint32_t delayMS);
    // Queues handler on executor at once or, with a delay, when a one-shot
    // timer expires.
    template <class Executor, class Handler>
    void schedule(const Executor& executor, Handler handler, std::uint32_t delayMS);

    JobManager* _manager;
    std::unique_ptr<Queue> _queue;
    std::unique_ptr<boost::asio::executor_work_guard<Queue::executor_type>> _work;

private:
    using WaitingQueue = HandOffQueue<JobQueueHook>;
    // A strand and its jobs submitted without delay, which one handler on
    // the strand runs in turn.
    struct StrandEntry {
        explicit StrandEntry(Queue& queue) : strand(queue) {}
        Strand strand;
        WaitingQueue waiting{true};
    };
    using StrandTable = std::map<std::string, std::unique_ptr<StrandEntry>>;
    struct RunHandler;
    struct StrandWaitingHandler;
    struct WaitingHandler;

    // The strand of that name, created if missing, and remembered as the
    // last one found; under the strands lock.
    StrandTable::value_type* strandNamed(const std::string& strandName);

    // Jobs submitted without strand and delay, waiting to be queued for the
    // workers: a submitter links a job in, and asks a worker to queue them
    // only when no such request is pending.
    WaitingQueue _waiting{true};
    Mutex _strandsLock;
    StrandTable _strands;
    // The entry found last, while it is in the table. Submitters read it
    // without the strands lock: entries stay until shutdown, after which
    // nothing is posted.
    std::atomic<StrandTable::value_type*> _lastStrand{nullptr};
    Mutex _threadCountLock;
    int _liveThreadCount = 0;
    std::vector<std::thread> _threads;
    std::string _name;
};

} // namespace ZK::detail
