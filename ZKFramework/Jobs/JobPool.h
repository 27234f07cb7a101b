#pragma once

#include "Jobs/HandOffQueue.h"
#include "Jobs/JobBase.h"
#include "Jobs/JobNames.h"
#include "Mutex.h"
#include "RefPtr.h"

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

class Job;
class JobManager;

// A named set of worker threads draining one event queue. Jobs are posted
// directly (any free worker runs them) or through a named strand of the pool
// (jobs of one strand never overlap), optionally after a delay. The pool runs
// nothing itself: workers call back into the manager's run step, and the
// service strand into its finish step.
class JobPool {
public:
    JobPool(JobManager* manager, const std::string& name, int threadCount);
    virtual ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // Starts count more workers; returns count.
    virtual int addThreads(int count);
    virtual void createStrand(const std::string& strandName);
    // Makes this pool carry the process's service strand.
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

    // Queues the job's finish step on the service strand; nothing when there
    // is no service pool (any more).
    static void postToServiceStrand(const RefPtr<Job>& job, JobResult result);

    // Whether the calling thread is inside a run or finish step.
    static bool isInJobHandler();

    const std::string& getName() const { return _name; }

protected:
    using Queue = boost::asio::io_context;
    using Strand = boost::asio::io_context::strand;

    // The execution handler: the run step with the thread's strand set.
    void execute(const RefPtr<Job>& job, const char* strandName);
    // Queues the job's run step on the pool's queue itself, one post per job.
    void postDirectly(const RefPtr<Job>& job, std::uint32_t delayMS);
    // Queues handler on executor at once or, with a delay, when a one-shot
    // timer expires.
    template <class Executor, class Handler>
    void schedule(const Executor& executor, Handler handler, std::uint32_t delayMS);

    JobManager* _manager;
    std::unique_ptr<Queue> _queue;
    std::unique_ptr<boost::asio::executor_work_guard<Queue::executor_type>> _work;

private:
    // A strand and its jobs submitted without delay, which one handler on
    // the strand runs in turn.
    struct StrandEntry {
        explicit StrandEntry(Queue& queue) : strand(queue) {}
        Strand strand;
        HandOffQueue waiting{true};
    };
    using StrandTable = std::map<std::string, std::unique_ptr<StrandEntry>>;
    struct RunHandler;
    struct StrandWaitingHandler;
    struct WaitingHandler;

    // The strand of that name, created if missing; under the strands lock.
    StrandTable::value_type* strandNamed(const std::string& strandName);

    // Jobs submitted without strand and delay, waiting to be queued for the
    // workers: a submitter links a job in, and asks a worker to queue them
    // only when no such request is pending.
    HandOffQueue _waiting{true};
    Mutex _strandsLock;
    StrandTable _strands;
    // The entry found last, while it is in the table.
    StrandTable::value_type* _lastStrand = nullptr;
    Mutex _threadCountLock;
    int _liveThreadCount = 0;
    std::vector<std::thread> _threads;
    std::string _name;
};

} // namespace ZK
