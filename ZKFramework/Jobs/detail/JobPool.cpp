#include <ZKFramework/Jobs/detail/JobPool.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/Jobs/Job.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Jobs/detail/FinishStage.h>
#include <ZKFramework/Jobs/detail/JobThreadIdentifier.h>
#include <ZKFramework/Jobs/detail/ManagerAccess.h>
#include <ZKFramework/Platform/ThreadName.h>
#include <ZKFramework/RecycledMemory.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>

namespace ZK::detail {
namespace {

// Depth of job handlers (run or finish steps) on the calling thread.
thread_local int handlerDepth = 0;

// A handler's time on the calling thread: counted as a job handler, with
// the strand it works for (null: none) as the thread's strand until it ends.
class HandlerScope {
public:
    HandlerScope(JobPool& pool, const char* strandName) : _pool(pool) {
        ++handlerDepth;
        _pool.setCurrentStrand(strandName);
    }
    ~HandlerScope() {
        _pool.setCurrentStrand(nullptr);
        --handlerDepth;
    }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    JobPool& _pool;
};

// What the system's thread list shows for a worker: "zk." and the pool name
// without its "pool." prefix, cut so that the number always fits in the
// kernel's 15 bytes ("zk.default.1", "zk.priority.1").
std::string shortThreadName(const std::string& poolName, int number) {
    const std::string suffix = "." + std::to_string(number);
    std::string name = poolName.compare(0, 5, "pool.") == 0 ? poolName.substr(5) : poolName;
    const std::size_t room = 15 - 3 - suffix.size();
    if (name.size() > room)
        name.resize(room);
    return "zk." + name + suffix;
}

} // namespace

JobPool::JobPool(JobManager* manager, const std::string& name)
    : _manager(manager), _queue(new Queue),
      _work(new boost::asio::executor_work_guard<Queue::executor_type>(_queue->get_executor())), _name(name) {
}

JobPool::~JobPool() {
    shutdown();
}

int JobPool::addThreads(int count) {
    Mutex::ScopedLock lock(_threadCountLock);
    for (int i = 0; i < count; ++i)
        _threads.emplace_back([this] { threadMain(); });
    return count;
}

void JobPool::threadMain() {
    int number;
    {
        Mutex::ScopedLock lock(_threadCountLock);
        number = ++_liveThreadCount;
    }
    JobThreadIdentifier* identity = JobThreadIdentifier::current();
    identity->setPoolName(_name);
    identity->setThreadName("JobSystem_" + _name + "_" + std::to_string(number));
    Platform::setCurrentThreadName(shortThreadName(_name, number));
    _queue->run();
    Mutex::ScopedLock lock(_threadCountLock);
    --_liveThreadCount;
}

void JobPool::createStrand(const std::string& strandName) {
    Mutex::ScopedLock lock(_strandsLock);
    strandNamed(strandName);
}

JobPool::StrandTable::value_type* JobPool::strandNamed(const std::string& strandName) {
    auto& entry = *_strands.try_emplace(strandName).first;
    if (!entry.second)
        entry.second.reset(new StrandEntry(*_queue));
    _lastStrand.store(&entry, std::memory_order_release);
    return &entry;
}

void JobPool::makeServicePool() {
    ManagerAccess::finishStage(*_manager).attach(*this, *_queue);
}

void JobPool::stopQueue() {
    _work.reset();
    if (_queue)
        _queue->stop();
}

void JobPool::shutdown() {
    if (!_queue)
        return;
    stopQueue();
    // Finish steps posted from now on would never run: stop queuing them.
    FinishStage& finishStage = ManagerAccess::finishStage(*_manager);
    finishStage.stopQueuing(*this);
    std::vector<std::thread> threads;
    {
        Mutex::ScopedLock lock(_threadCountLock);
        threads.swap(_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
    _waiting.close();
    StrandTable strands;
    {
        Mutex::ScopedLock lock(_strandsLock);
        _lastStrand = nullptr;
        strands.swap(_strands);
    }
    // Outside the lock: dropping a waiting job may delete it.
    strands.clear();
    finishStage.releaseStrand(*_queue);
    // Destroying the queue discards queued handlers and pending timers, and
    // with them their references to the jobs.
    _queue.reset();
}

template <class Executor, class Handler>
void JobPool::schedule(const Executor& executor, Handler handler, std::uint32_t delayMS) {
    if (delayMS == 0) {
        boost::asio::post(executor, std::move(handler));
        return;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(*_queue, std::chrono::milliseconds(delayMS));
    timer->async_wait(boost::asio::bind_executor(
        executor, [timer, handler = std::move(handler)](const boost::system::error_code&) { handler(); }));
}

namespace {

// The base of the pools' handlers. The queue's memory for a handler is made
// by the poster and freed by a worker, so it comes from RecycledMemory: Asio
// takes it from the handler's allocator, for posts to the pool and to its
// strands alike.
struct RecyclingHandler {
    using allocator_type = RecyclingAllocator<void>;
    allocator_type get_allocator() const noexcept { return allocator_type(); }
};

} // namespace

// Runs a job on a worker. The job is held by value: a const member would be
// copied (an atomic count change on a line that the submitting, running and
// finishing threads share) each time Asio moves the handler.
struct JobPool::RunHandler : RecyclingHandler {
    JobPool* pool;
    RefPtr<Job> job;
    const char* strandName;

    void operator()() const { pool->execute(job, strandName); }
};

// Runs on a worker: queues the jobs that wait for the pool on the worker's
// own list, which Asio moves to the shared queue when this handler returns;
// the workers then wake each other while more are queued. Jobs that came
// meanwhile get a handler of their own, after these.
struct JobPool::WaitingHandler : RecyclingHandler {
    JobPool* pool;

    void operator()() const {
        const Queue::executor_type executor = pool->_queue->get_executor();
        JobPool* const owner = pool;
        if (pool->_waiting.drainOnce([owner, &executor](RefPtr<Job>& job, JobResult, const JobBase*) {
                boost::asio::defer(executor, RunHandler{{}, owner, std::move(job), nullptr});
            }))
            boost::asio::defer(executor, WaitingHandler{{}, pool});
    }
};

void JobPool::post(const RefPtr<Job>& job, std::uint32_t delayMS) {
    if (delayMS > 0) {
        postHandler(job, delayMS);
        return;
    }
    if (_waiting.push(job, JobResult::Failed) == WaitingQueue::Push::First)
        boost::asio::post(_queue->get_executor(), WaitingHandler{{}, this});
}

void JobPool::postHandler(const RefPtr<Job>& job, std::uint32_t delayMS) {
    schedule(_queue->get_executor(), RunHandler{{}, this, job, nullptr}, delayMS);
}

// Runs the jobs that wait for the strand, in turn, on the strand. Jobs that
// came meanwhile get a handler of their own, behind what else the strand holds.
struct JobPool::StrandWaitingHandler : RecyclingHandler {
    JobPool* pool;
    StrandTable::value_type* entry;

    void operator()() const {
        JobPool* const owner = pool;
        bool more;
        {
            // One strand name for the whole run: set once, not for each job.
            HandlerScope scope(*pool, entry->first.c_str());
            more = entry->second->waiting.drainOnce(
                [owner](RefPtr<Job>& job, JobResult, const JobBase*) { owner->runJob(job); });
        }
        if (more)
            boost::asio::post(entry->second->strand, *this);
    }
};

void JobPool::postOnStrand(const RefPtr<Job>& job, const std::string& strandName, std::uint32_t delayMS) {
    // Jobs of one strand tend to come in runs: the entry found last spares
    // the lock.
    StrandTable::value_type* entry = _lastStrand.load(std::memory_order_acquire);
    if (!entry || entry->first != strandName) {
        Mutex::ScopedLock lock(_strandsLock);
        entry = strandNamed(strandName);
    }
    // The table's entry serves the handlers: strands stay until the workers
    // have been joined, and a discarded handler never reads it.
    if (delayMS > 0)
        schedule(entry->second->strand, RunHandler{{}, this, job, entry->first.c_str()}, delayMS);
    else if (entry->second->waiting.push(job, JobResult::Failed) == WaitingQueue::Push::First)
        boost::asio::post(entry->second->strand, StrandWaitingHandler{{}, this, entry});
}

void JobPool::execute(const RefPtr<Job>& job, const char* strandName) {
    HandlerScope scope(*this, strandName);
    runJob(job);
}

void JobPool::runJob(const RefPtr<Job>& job) {
    ManagerAccess::runJob(*_manager, job);
}

void JobPool::finishJob(const RefPtr<Job>& job, JobResult result) {
    ManagerAccess::finishJob(*_manager, job, result);
}

void JobPool::setCurrentStrand(const char* name) {
    JobThreadIdentifier::current()->setStrandName(name);
}

void JobPool::runFinishSteps(FinishStage& stage) {
    HandlerScope scope(*this, kServiceStrand);
    stage.drain(*this);
}

bool JobPool::isInJobHandler() {
    return handlerDepth > 0;
}

} // namespace ZK::detail
