#include "Jobs/JobSync.h"

#include "Assert.h"
#include "Jobs/JobManager.h"
#include "Jobs/JobThreadIdentifier.h"
#include "Logging/LoggingComponent.h"

#include <chrono>
#include <thread>

namespace ZK {
namespace {
constexpr std::int32_t kPollIntervalMS = 25;
}

JobSync::JobSync() : JobSync(JobManager::getInstance()) {}

JobSync::JobSync(JobManager& manager) : _manager(&manager) {
    manager.registerSync(this);
}

JobSync::~JobSync() {
    JobManager* manager;
    {
        Mutex::ScopedLock lock(_lock);
        _closed = true;
    }
    wait(true, 0);
    {
        Mutex::ScopedLock lock(_lock);
        manager = _manager;
    }
    if (manager)
        manager->unregisterSync(this);
    // What a same-strand wait left behind no longer counts as tracked.
    close();
}

bool JobSync::track(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName) {
    Mutex::ScopedLock lock(_lock);
    if (_closed)
        return false;
    enter(job, poolName, strandName);
    return true;
}

void JobSync::enter(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName) {
    auto entry = _tracked.emplace(job.get(), Tracked{job, poolName, strandName});
    if (entry.second)
        ++job->_trackingSyncs;
    else
        entry.first->second = Tracked{job, poolName, strandName};
}

JobSync::TrackedMap::iterator JobSync::leave(TrackedMap::iterator entry) {
    --entry->second.job->_trackingSyncs;
    return _tracked.erase(entry);
}

template <class Submit>
bool JobSync::submitTracked(const RefPtr<Job>& job, const std::string& poolName,
                            const std::string& strandName, Submit submitToManager) {
    JobManager* manager;
    {
        Mutex::ScopedLock lock(_lock);
        if (_closed || !job.isValid() || !_manager)
            return false;
        manager = _manager;
        enter(job, poolName, strandName);
    }
    if (submitToManager(*manager))
        return true;
    untrack(job.get());
    return false;
}

bool JobSync::submit(const RefPtr<Job>& job, std::uint32_t delayMS) {
    if (!job.isValid())
        return false;
    return submitTracked(job, job->getPoolName(), job->getStrandName(),
                         [&](JobManager& manager) { return manager.submit(job, delayMS); });
}

bool JobSync::submit(const RefPtr<Job>& job, const std::string& poolName, std::uint32_t delayMS) {
    if (!job.isValid())
        return false;
    return submitTracked(job, poolName, job->getStrandName(),
                         [&](JobManager& manager) { return manager.submit(job, poolName, delayMS); });
}

bool JobSync::submit(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName,
                     std::uint32_t delayMS) {
    return submitTracked(job, poolName, strandName, [&](JobManager& manager) {
        return manager.submit(job, poolName, strandName, delayMS);
    });
}

void JobSync::addChild(const RefPtr<Job>& parent, const RefPtr<Job>& child, std::uint32_t delayMS) {
    if (!child.isValid())
        return;
    track(child, child->getPoolName(), child->getStrandName());
    if (parent.isValid())
        parent->addChild(child, delayMS);
}

void JobSync::addChild(const RefPtr<Job>& parent, const RefPtr<Job>& child, const std::string& poolName,
                       std::uint32_t delayMS) {
    if (!child.isValid())
        return;
    track(child, poolName, child->getStrandName());
    if (parent.isValid())
        parent->addChild(child, poolName, delayMS);
}

void JobSync::addChild(const RefPtr<Job>& parent, const RefPtr<Job>& child, const std::string& poolName,
                       const std::string& strandName, std::uint32_t delayMS) {
    if (!child.isValid())
        return;
    track(child, poolName, strandName);
    if (parent.isValid())
        parent->addChild(child, poolName, strandName, delayMS);
}

bool JobSync::reportSameStrand() {
    const std::string currentStrandName = JobThreadIdentifier::current()->getStrandName();
    if (isNoStrand(currentStrandName))
        return false;
    bool found = false;
    Mutex::ScopedLock lock(_lock);
    LoggingComponent* log = _manager ? _manager->getLog() : nullptr;
    for (const auto& entry : _tracked) {
        if (entry.second.strandName != currentStrandName)
            continue;
        found = true;
        // A JobSync that outlived its manager has no log to write to.
        if (log)
            log->error("JobSync on strand ", currentStrandName, " waiting for Job ",
                       entry.second.job->getName(), " on same strand.");
        // The assertion text is the system's fixed text, "iter->second" included.
        ZK_CHECK_CONDITION(false,
                           "!JobManager::getInstance().isJobTargetStrand(iter->second, currentStrandName)");
    }
    return found;
}

void JobSync::wait(bool abortAll, std::int32_t timeoutMS) {
    // Such a wait could never end: the jobs cannot start while this strand waits.
    if (reportSameStrand())
        return;
    if (abortAll) {
        Mutex::ScopedLock lock(_lock);
        for (auto& entry : _tracked)
            entry.second.job->abort();
    }
    std::int32_t remainingMS = timeoutMS;
    for (;;) {
        if (trackedCount() == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMS));
        if (timeoutMS > 0) {
            remainingMS -= kPollIntervalMS;
            if (remainingMS <= 0)
                return;
        }
    }
}

std::size_t JobSync::trackedCount() {
    Mutex::ScopedLock lock(_lock);
    return _tracked.size();
}

bool JobSync::contains(const Job* job) {
    Mutex::ScopedLock lock(_lock);
    return _tracked.count(job) != 0;
}

bool JobSync::untrack(const Job* job) {
    // Freed after the lock is released: the submitter waits for it meanwhile.
    TrackedMap::node_type removed;
    Mutex::ScopedLock lock(_lock);
    auto entry = _tracked.find(job);
    if (entry == _tracked.end())
        return false;
    --entry->second.job->_trackingSyncs;
    removed = _tracked.extract(entry);
    return true;
}

void JobSync::forgetPool(const std::string& poolName) {
    Mutex::ScopedLock lock(_lock);
    for (auto entry = _tracked.begin(); entry != _tracked.end();) {
        if (entry->second.poolName == poolName)
            entry = leave(entry);
        else
            ++entry;
    }
}

void JobSync::close() {
    Mutex::ScopedLock lock(_lock);
    for (auto entry = _tracked.begin(); entry != _tracked.end();)
        entry = leave(entry);
    _closed = true;
}

void JobSync::detachManager() {
    Mutex::ScopedLock lock(_lock);
    _manager = nullptr;
}

} // namespace ZK
