#include <ZKFramework/Jobs/JobManager.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/CondVar.h>
#include <ZKFramework/Jobs/JobSync.h>
#include <ZKFramework/Jobs/detail/FinishStage.h>
#include <ZKFramework/Jobs/detail/JobPool.h>
#include <ZKFramework/Jobs/detail/JobRuntimeAccess.h>
#include <ZKFramework/Jobs/detail/JobThreadIdentifier.h>
#include <ZKFramework/Jobs/detail/SyncRegistry.h>
#include <ZKFramework/Jobs/detail/UIJobPool.h>
#include <ZKFramework/Logging/Logger.h>

#include <algorithm>
#include <exception>
#include <mutex>

namespace ZK {

using detail::JobPool;
using detail::JobRuntimeAccess;
using detail::JobThreadIdentifier;
using detail::UIJobPool;

namespace {

std::atomic<JobManager*> s_instance{nullptr};

std::mutex& instanceLock() {
    static std::mutex lock;
    return lock;
}

// The thread of shutdownAndDestroyAsync, joined at process exit at the
// latest, so no thread of the job system outlives the process's end.
struct AsyncShutdownThread {
    std::mutex lock;
    std::thread thread;
    std::atomic<bool> running{false};
    ~AsyncShutdownThread() {
        if (thread.joinable())
            thread.join();
    }
};

AsyncShutdownThread& asyncShutdownThread() {
    static AsyncShutdownThread holder;
    return holder;
}

} // namespace

JobManager& JobManager::getInstance() {
    if (JobManager* manager = s_instance.load(std::memory_order_acquire))
        return *manager;
    std::lock_guard<std::mutex> lock(instanceLock());
    JobManager* manager = s_instance.load();
    if (!manager) {
        manager = new JobManager;
        s_instance.store(manager, std::memory_order_release);
    }
    return *manager;
}

JobManager* JobManager::peekInstance() {
    return s_instance.load(std::memory_order_acquire);
}

void JobManager::destroyInstance() {
    std::lock_guard<std::mutex> lock(instanceLock());
    JobManager* manager = s_instance.load();
    if (!manager)
        return;
    manager->shutdown();
    delete manager;
    s_instance.store(nullptr);
}

void JobManager::shutdownAndDestroyAsync() {
    AsyncShutdownThread& holder = asyncShutdownThread();
    std::lock_guard<std::mutex> lock(holder.lock);
    // A shutdown under way already destroys the instance. Waiting for it here
    // could deadlock: the caller may be a worker that shutdown is joining.
    if (holder.running.load())
        return;
    if (holder.thread.joinable())
        holder.thread.join(); // the earlier shutdown has ended: no wait
    holder.running = true;
    holder.thread = std::thread([&holder] {
        destroyInstance();
        holder.running = false;
    });
}

JobManager::JobManager()
    : _log(Logger::getInstance().getComponent("Job")), _syncs(new detail::SyncRegistry),
      _finishStage(new detail::FinishStage(*this, *_syncs)) {
    _log->info("JobManager initializing...");
    {
        std::unique_lock<std::shared_mutex> lock(_poolsLock);
        _pools[kDefaultPool] = makePool(kDefaultPool, 4);
        std::unique_ptr<JobPool> priority(new JobPool(this, kPriorityPool));
        // The service strand before the worker, which may then run finish steps at once.
        priority->makeServicePool();
        priority->addThreads(1);
        _pools[kPriorityPool] = std::move(priority);
        UIJobPool* ui = new UIJobPool(this, kUIPool);
        _pools[kUIPool].reset(ui);
        _uiPool = ui;
    }
    _criticalJobs.reset(new JobSync(*this));
    _log->info("JobManager initialized");
}

JobManager::~JobManager() {
    shutdown();
    stop();
    _criticalJobs.reset();
    // JobSyncs that outlive the manager must not call back into it.
    _syncs->detachAll();
    Logger::getInstance().releaseComponent(_log);
}

bool JobManager::submit(const RefPtr<Job>& job, const JobTarget& target) {
    if (!job.isValid())
        return false;
    JobRuntimeAccess::nameTarget(job, target);
    if (job->isSubmitted())
        return refuseSubmitted(job);
    if (_shutDown || (_shuttingDown && !_criticalJobs->contains(job.get())))
        return reject(job);
    std::shared_lock<std::shared_mutex> lock(_poolsLock);
    JobPool* pool = findPool(job->getPoolName());
    if (!pool)
        return false;
    if (!JobRuntimeAccess::claimSubmission(*job))
        return refuseSubmitted(job);
    JobRuntimeAccess::runtime(*job).submissions.fetch_add(1, std::memory_order_relaxed);
    JobRuntimeAccess::setDelay(*job, target.delayMS);
    if (isNoStrand(job->getStrandName()))
        pool->post(job, target.delayMS);
    else
        pool->postOnStrand(job, job->getStrandName(), target.delayMS);
    return true;
}

JobPool* JobManager::findPool(const std::string& poolName) {
    // Submissions mostly target the pool of the one before: one comparison
    // instead of a walk through the table.
    // Readers holding the shared lock may store it at once: the last store wins.
    JobPool* last = _lastPool.load(std::memory_order_relaxed);
    if (last && last->getName() == poolName)
        return last;
    auto entry = _pools.find(poolName);
    if (entry == _pools.end())
        return nullptr;
    _lastPool.store(entry->second.get(), std::memory_order_relaxed);
    return entry->second.get();
}

bool JobManager::refuseSubmitted(const RefPtr<Job>& job) {
    // "rejecing" is the system's fixed log text, kept as it is.
    _log->error("JobManager rejecing already-submitted job: ", job->getName());
    ZK_CHECK_CONDITION(false, "!job->_submitted");
    return false;
}

bool JobManager::reject(const RefPtr<Job>& job) {
    // Its finish step ends the tracking made for this submission.
    JobRuntimeAccess::runtime(*job).submissions.fetch_add(1, std::memory_order_relaxed);
    finishJob(job, JobResult::Rejected);
    return false;
}

void JobManager::createPool(const std::string& poolName, int threadCount) {
    std::unique_lock<std::shared_mutex> lock(_poolsLock);
    // No restart: workers started now would outlive the shutdown.
    if (_shutDown)
        return;
    std::unique_ptr<JobPool>& pool = _pools[poolName];
    if (pool)
        pool->addThreads(threadCount);
    else
        pool = makePool(poolName, threadCount);
}

std::unique_ptr<JobPool> JobManager::makePool(const std::string& poolName, int threadCount) {
    std::unique_ptr<JobPool> pool(new JobPool(this, poolName));
    pool->addThreads(threadCount);
    return pool;
}

bool JobManager::adoptPool(std::unique_ptr<JobPool> pool) {
    {
        std::unique_lock<std::shared_mutex> lock(_poolsLock);
        std::unique_ptr<JobPool>& entry = _pools[pool->getName()];
        if (!_shutDown && !entry) {
            entry = std::move(pool);
            return true;
        }
        if (!entry)
            _pools.erase(pool->getName());
    }
    destroyPool(std::move(pool));
    return false;
}

void JobManager::removePool(const std::string& poolName) {
    std::unique_ptr<JobPool> pool;
    {
        std::unique_lock<std::shared_mutex> lock(_poolsLock);
        const auto entry = _pools.find(poolName);
        if (entry == _pools.end())
            return;
        pool = std::move(entry->second);
        _pools.erase(entry);
        _lastPool = nullptr;
    }
    destroyPool(std::move(pool));
}

void JobManager::createStrand(const std::string& poolName, const std::string& strandName, int threadCount) {
    std::unique_lock<std::shared_mutex> lock(_poolsLock);
    if (_shutDown)
        return;
    std::unique_ptr<JobPool>& pool = _pools[poolName];
    if (pool) {
        pool->createStrand(strandName);
        pool->addThreads(threadCount);
    } else {
        pool = makePool(poolName, threadCount == 0 ? 1 : threadCount);
        pool->createStrand(strandName);
    }
}

void JobManager::runJob(const RefPtr<Job>& job) {
    if (!job.isValid())
        return;
    JobResult result = JobResult::Aborted;
    if (!JobRuntimeAccess::hasAbortFlag(*job) && !_shutDown) {
        try {
            result = job->run();
        } catch (const std::exception& error) {
            _log->info("JobManager aborted job ", job->getName(), " with exception ", error.what());
            result = JobResult::Failed;
        }
    }
    std::atomic<JobResult>& lastResult = JobRuntimeAccess::runtime(*job).result;
    lastResult.store(result, std::memory_order_release);
    try {
        if (result == JobResult::Success)
            job->onSuccess();
        else if (result == JobResult::Aborted)
            job->onAbort();
        else
            job->onFailure();
    } catch (const std::exception& error) {
        _log->info("JobManager job ", job->getName(), " had exception on end: ", error.what());
        result = JobResult::Failed;
        lastResult = result;
    }
    _finishStage->push(job, result);
}

void JobManager::finishJob(const RefPtr<Job>& job, JobResult result) {
    _finishStage->finish(job, result);
}

std::string JobManager::getCurrentPoolName() {
    return JobThreadIdentifier::current()->getPoolName();
}

std::string JobManager::getCurrentStrandName() {
    return JobThreadIdentifier::current()->getStrandName();
}

bool JobManager::isCurrentPool(const std::string& poolName) {
    return JobThreadIdentifier::current()->getPoolName() == poolName;
}

bool JobManager::isCurrentStrand(const std::string& strandName) {
    return JobThreadIdentifier::current()->getStrandName() == strandName;
}

bool JobManager::isCurrentPoolAndStrand(const std::string& poolName, const std::string& strandName) {
    return isCurrentPool(poolName) && isCurrentStrand(strandName);
}

bool JobManager::isJobTargetStrand(const RefPtr<Job>& job, const std::string& strandName) {
    return job.isValid() && job->getStrandName() == strandName;
}

void JobManager::setUIWindow(Platform::HWND window) {
    _uiWindow = window;
    _uiThread = std::this_thread::get_id();
    // The table holds the UI pool until shutdown deletes it. Not the UI run
    // lock: the UI thread may hold that while it waits for a UI job.
    std::shared_lock<std::shared_mutex> lock(_poolsLock);
    auto pool = _pools.find(kUIPool);
    if (pool != _pools.end())
        static_cast<UIJobPool*>(pool->second.get())->setWindow(window);
}

bool JobManager::isUIThread() const {
    const std::thread::id uiThread = _uiThread.load();
    return uiThread == std::thread::id() || uiThread == std::this_thread::get_id();
}

void JobManager::processUIJob() {
    // Held while the job runs, so shutdown cannot delete the pool under it.
    Mutex::ScopedLock lock(_uiRunLock);
    if (UIJobPool* pool = _uiPool.load())
        pool->runOne();
}

Platform::UINT JobManager::uiWakeUpMessage() {
    return UIJobPool::wakeUpMessage();
}

void JobManager::registerCondVar(CondVar* condVar) {
    if (!condVar)
        return;
    Mutex::ScopedLock lock(_condVarsLock);
    if (_shutDown)
        condVar->notifyAll();
    else
        _condVars.insert(condVar);
}

void JobManager::unregisterCondVar(CondVar* condVar) {
    Mutex::ScopedLock lock(_condVarsLock);
    _condVars.erase(condVar);
}

void JobManager::dumpJob(const RefPtr<Job>& job, LoggingComponent* component) {
    if (job.isValid())
        job->dump(component ? component : _log, 0);
}

void JobManager::destroyPool(std::unique_ptr<JobPool> pool) {
    const std::string name = pool->getName();
    pool->shutdown();
    pool.reset();
    // Its queued jobs were discarded and will never be finished.
    _syncs->forgetPool(name);
}

void JobManager::shutdown() {
    // A job thread cannot wait for its own pool to stop (nor the UI thread
    // delete the pool it is running a job of): that is what
    // shutdownAndDestroyAsync is for.
    if (!ZK_CHECK_CONDITION(!JobPool::isInJobHandler(), "!JobPool::isInJobHandler()"))
        return;
    Mutex::ScopedLock shutdownLock(_shutdownLock);
    if (_shutDown)
        return;
    _log->info("JobManager shutting down...");
    _log->info("JobManager waiting for critical jobs...");
    stop();
    _shuttingDown = true;
    _criticalJobs->wait(false, 0);
    _log->info("JobManager shutting down all pools...");
    {
        Mutex::ScopedLock lock(_condVarsLock);
        _shutDown = true;
        for (CondVar* condVar : _condVars)
            condVar->notifyAll();
        _condVars.clear();
    }

    std::unique_ptr<JobPool> uiPool;
    {
        std::unique_lock<std::shared_mutex> lock(_poolsLock);
        auto entry = _pools.find(kUIPool);
        if (entry != _pools.end()) {
            uiPool = std::move(entry->second);
            _pools.erase(entry);
            _lastPool = nullptr;
        }
    }
    if (uiPool) {
        // Stopping the queue ends a UI thread's wait inside processUIJob; the
        // run lock then waits until that thread has left the queue (it may be
        // running the very job that asked for this shutdown), and only then is
        // the queue destroyed.
        uiPool->stopQueue();
        Mutex::ScopedLock lock(_uiRunLock);
        _uiPool = nullptr;
        destroyPool(std::move(uiPool));
    }

    for (;;) {
        std::unique_ptr<JobPool> pool;
        {
            std::unique_lock<std::shared_mutex> lock(_poolsLock);
            if (_pools.empty())
                break;
            pool = std::move(_pools.begin()->second);
            _pools.erase(_pools.begin());
            _lastPool = nullptr;
        }
        destroyPool(std::move(pool));
    }
    _syncs->closeAll();
    _log->info("JobManager shut down.");
}

} // namespace ZK
