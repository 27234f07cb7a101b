/*
 * Tracks the jobs submitted or added through a JobSync so a caller can wait until all of them have
 * finished, optionally aborting them first. Each job's runtime record holds one fast slot: the
 * first JobSync to track a job claims it and stores the job in `_slots` at the recorded index; any
 * further JobSync keeps it in its `_others` map keyed by the job pointer. `trackingSyncs` counts
 * the JobSyncs that currently track the job. The finish stage calls `untrackFinished` when jobs
 * end, and `forgetPool` runs when a pool is destroyed. Each time both containers become empty,
 * `_timesEmptied` is bumped and the condition variable is notified, which ends `wait`.
 */
#include <ZKFramework/Jobs/JobSync.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Jobs/detail/FinishStage.h>
#include <ZKFramework/Jobs/detail/JobRuntimeAccess.h>
#include <ZKFramework/Jobs/detail/JobThreadIdentifier.h>
#include <ZKFramework/Jobs/detail/ManagerAccess.h>
#include <ZKFramework/Jobs/detail/SyncRegistry.h>
#include <ZKFramework/Logging/LoggingComponent.h>

#include <chrono>
#include <optional>

namespace ZK {

using detail::JobRuntimeAccess;

namespace {

JobRuntimeAccess::Runtime& runtimeOf(const RefPtr<Job>& job) {
    return JobRuntimeAccess::runtime(*job);
}
const JobRuntimeAccess::Runtime& runtimeOf(const Job* job) {
    return JobRuntimeAccess::runtime(*job);
}
} // namespace

// Names are stored only for a target other than the default pool with no strand, so the common
// target allocates nothing.
JobSync::TrackedTarget::TrackedTarget(const std::string& poolName, const std::string& strandName) {
    if (!isName(poolName, kDefaultPool) || !isNoStrand(strandName))
        _names.reset(new Names{poolName, strandName});
}

bool JobSync::TrackedTarget::isPool(const std::string& poolName) const {
    // With no stored names the target is the default pool, so the default pool name matches.
    return _names ? _names->pool == poolName : isName(poolName, kDefaultPool);
}

bool JobSync::TrackedTarget::isStrand(const std::string& strandName) const {
    // A default-pool, no-strand target never matches a strand.
    return _names && _names->strand == strandName;
}

std::uint32_t JobSync::runOf(const Job& job) {
    return JobRuntimeAccess::runtime(job).submissions.load(std::memory_order_relaxed);
}

// Creates the manager if it does not exist yet.
JobSync::JobSync() : JobSync(JobManager::getInstance()) {}

JobSync::JobSync(JobManager& manager) : _manager(&manager) {
    detail::ManagerAccess::syncs(manager).add(this);
}

// The close flag is set first so `track` refuses new jobs. The wait then aborts every tracked job
// and waits for it with no time limit.
JobSync::~JobSync() {
    JobManager* manager;
    {
        Mutex::ScopedLock lock(_lock);
        _closed = true;
    }
    wait(true, 0);
    // What a same-strand wait left behind no longer counts as tracked. Before
    // leaving the manager: a finish step finds the JobSync through the jobs
    // whose slots it holds, and holds the manager's syncs lock meanwhile.
    close();
    {
        Mutex::ScopedLock lock(_lock);
        // Read under the lock because `detachManager` may clear it from another thread.
        manager = _manager;
    }
    if (manager)
        detail::ManagerAccess::syncs(*manager).remove(this);
}

bool JobSync::track(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName) {
    Mutex::ScopedLock lock(_lock);
    if (_closed)
        return false;
    enter(job, poolName, strandName);
    return true;
}

// Caller holds `_lock`. Re-entering a job this JobSync already tracks replaces its entry, so
// `trackingSyncs` is not counted twice. The compare-exchange claims the slot only if no other
// JobSync has taken it in between; otherwise the job goes to the map.
void JobSync::enter(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName) {
    JobRuntimeAccess::Runtime& runtime = runtimeOf(job);
    JobSync* slotOwner = runtime.trackingSlotOwner.load();
    if (slotOwner == this) {
        _slots[runtime.trackingSlot] = Tracked(job, poolName, strandName);
        return;
    }
    auto other = _others.find(job.get());
    if (other != _others.end()) {
        other->second = Tracked(job, poolName, strandName);
        return;
    }
    ++runtime.trackingSyncs;
    if (!slotOwner && runtime.trackingSlotOwner.compare_exchange_strong(slotOwner, this)) {
        runtime.trackingSlot = _slots.size();
        _slots.emplace_back(job, poolName, strandName);
        return;
    }
    // Made in place in the new node: no temporary entry to copy the names from.
    _others.try_emplace(job.get(), job, poolName, strandName);
}

// Swap-removes: the last slot fills the gap and its job's recorded index is updated to match. For
// example, taking index 1 of 3 moves slot 2 to index 1.
JobSync::Tracked JobSync::takeSlot(std::size_t index) {
    Tracked taken = std::move(_slots[index]);
    if (index + 1 != _slots.size()) {
        _slots[index] = std::move(_slots.back());
        runtimeOf(_slots[index].job).trackingSlot = index;
    }
    _slots.pop_back();
    JobRuntimeAccess::Runtime& runtime = runtimeOf(taken.job);
    runtime.trackingSlotOwner.store(nullptr);
    --runtime.trackingSyncs;
    return taken;
}

JobSync::TrackedMap::iterator JobSync::leave(TrackedMap::iterator entry) {
    --runtimeOf(entry->second.job).trackingSyncs;
    return _others.erase(entry);
}

template <class Visit> void JobSync::forEachTracked(Visit visit) {
    for (Tracked& tracked : _slots)
        visit(tracked);
    for (auto& entry : _others)
        visit(entry.second);
}

// The job is tracked before it is handed to the manager, so a run that finishes at once is already
// tracked when its finish step untracks it. If the manager refuses the job, the entry is removed
// again.
bool JobSync::submit(const RefPtr<Job>& job, const JobTarget& target) {
    JobManager* manager;
    {
        Mutex::ScopedLock lock(_lock);
        if (_closed || !job.isValid() || !_manager)
            return false;
        manager = _manager;
        enter(job, poolOf(job, target), strandOf(job, target));
    }
    if (manager->submit(job, target))
        return true;
    untrack(job.get());
    return false;
}

void JobSync::addChild(const RefPtr<Job>& parent, const RefPtr<Job>& child, const JobTarget& target) {
    if (!child.isValid())
        return;
    track(child, poolOf(child, target), strandOf(child, target));
    if (parent.isValid())
        parent->addChild(child, target);
}

// Returns true, after logging and asserting, when a tracked job targets the strand the calling
// thread is running. Those jobs could not start while that strand blocks.
bool JobSync::reportSameStrand() {
    const std::string currentStrandName = detail::JobThreadIdentifier::current()->getStrandName();
    if (isNoStrand(currentStrandName))
        return false;
    bool found = false;
    Mutex::ScopedLock lock(_lock);
    LoggingComponent* log = _manager ? _manager->getLog() : nullptr;
    forEachTracked([&](const Tracked& tracked) {
        if (!tracked.target.isStrand(currentStrandName))
            return;
        found = true;
        // A JobSync that outlived its manager has no log to write to.
        if (log)
            log->error("JobSync on strand ", currentStrandName, " waiting for Job ", tracked.job->getName(),
                       " on same strand.");
        // The assertion text is the system's fixed text, "iter->second" included.
        ZK_CHECK_CONDITION(false,
                           "!JobManager::getInstance().isJobTargetStrand(iter->second, currentStrandName)");
    });
    return found;
}

void JobSync::wait(bool abortAll, std::int32_t timeoutMS) {
    // Jobs finished on this thread may still wait to leave (a finish step
    // that destroys a JobSync, for one).
    JobManager* manager;
    {
        Mutex::ScopedLock lock(_lock);
        manager = _manager;
    }
    if (manager)
        detail::ManagerAccess::finishStage(*manager).flushOnThisThread();
    // Such a wait could never end: the jobs cannot start while this strand waits.
    if (reportSameStrand())
        return;
    if (abortAll) {
        Mutex::ScopedLock lock(_lock);
        forEachTracked([](Tracked& tracked) { tracked.job->abort(); });
    }
    // A deadline fixed once bounds the whole wait, across every pass of the loop. A timeout of
    // zero or less waits with no limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMS);
    for (;;) {
        // The count is read before the jobs are: an emptying after that look
        // changes it, so the wait below cannot miss it.
        std::uint64_t emptiedBefore;
        {
            std::lock_guard<std::mutex> lock(_emptiedLock);
            emptiedBefore = _timesEmptied;
        }
        // On a timeout the function returns with jobs still tracked. The caller can only tell this
        // by checking `trackedCount` afterwards.
        if (trackedCount() == 0)
            return;
        std::unique_lock<std::mutex> lock(_emptiedLock);
        auto emptied = [&] {
            return _timesEmptied != emptiedBefore;
        };
        if (timeoutMS <= 0)
            _emptied.wait(lock, emptied);
        else if (!_emptied.wait_until(lock, deadline, emptied))
            return;
    }
}

// Caller holds `_lock`. The counter changes under `_emptiedLock`, so a waiter that has read it
// cannot miss the notification.
void JobSync::signalIfEmpty() {
    if (!_slots.empty() || !_others.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(_emptiedLock);
        ++_timesEmptied;
    }
    _emptied.notify_all();
}

std::size_t JobSync::trackedCount() {
    Mutex::ScopedLock lock(_lock);
    return _slots.size() + _others.size();
}

bool JobSync::contains(const Job* job) {
    Mutex::ScopedLock lock(_lock);
    return runtimeOf(job).trackingSlotOwner.load() == this || _others.count(job) != 0;
}

// Returns false when this JobSync does not track the job. Both holders are declared before the
// lock, so they are destroyed after it is released.
bool JobSync::untrack(const Job* job) {
    // Released after the lock is: the submitter waits for it meanwhile, and
    // the last reference may delete the job.
    std::optional<Tracked> removed;
    TrackedMap::node_type removedNode;
    Mutex::ScopedLock lock(_lock);
    const JobRuntimeAccess::Runtime& runtime = runtimeOf(job);
    if (runtime.trackingSlotOwner.load() == this) {
        removed.emplace(takeSlot(runtime.trackingSlot));
    } else {
        auto entry = _others.find(job);
        if (entry == _others.end())
            return false;
        --runtimeOf(entry->second.job).trackingSyncs;
        removedNode = _others.extract(entry);
    }
    signalIfEmpty();
    return true;
}

// Only entries made before the finished run was submitted are removed, so a resubmission tracked
// later stays tracked. For example, an entry recorded at 4 with a finished run of 5 gives -1 and
// is removed; an equal value gives 0 and stays. An entry at 0xFFFFFFFF with a run of 0 still gives
// -1 after the cast.
void JobSync::untrackFinished(const detail::FinishedRun* jobs, std::size_t count) {
    // Tracked before the finished run was submitted (counts may wrap).
    auto trackedFor = [](const Tracked& tracked, std::uint32_t run) {
        return static_cast<std::int32_t>(tracked.submissions - run) < 0;
    };
    Mutex::ScopedLock lock(_lock);
    for (const detail::FinishedRun* finished = jobs; finished != jobs + count; ++finished) {
        const Job* job = finished->job.get();
        const JobRuntimeAccess::Runtime& runtime = runtimeOf(job);
        if (runtime.trackingSlotOwner.load() == this) {
            if (trackedFor(_slots[runtime.trackingSlot], finished->run))
                takeSlot(runtime.trackingSlot);
            continue;
        }
        auto entry = _others.find(job);
        if (entry != _others.end() && trackedFor(entry->second, finished->run))
            leave(entry);
    }
    signalIfEmpty();
}

// Called when a pool is destroyed, because jobs queued there will never finish and would otherwise
// hold a wait forever.
void JobSync::forgetPool(const std::string& poolName) {
    Mutex::ScopedLock lock(_lock);
    for (std::size_t index = 0; index < _slots.size();) {
        if (_slots[index].target.isPool(poolName))
            takeSlot(index); // the last slot moves here: the same index again
        else
            ++index;
    }
    for (auto entry = _others.begin(); entry != _others.end();) {
        if (entry->second.target.isPool(poolName))
            entry = leave(entry);
        else
            ++entry;
    }
    signalIfEmpty();
}

// Takes slots from the back, so no slot has to be moved. It then marks the JobSync closed, so
// later `track` and `submit` calls return false.
void JobSync::close() {
    Mutex::ScopedLock lock(_lock);
    while (!_slots.empty())
        takeSlot(_slots.size() - 1);
    for (auto entry = _others.begin(); entry != _others.end();)
        entry = leave(entry);
    _closed = true;
    signalIfEmpty();
}

// After this, `submit` returns false and the destructor does not unregister from the manager.
void JobSync::detachManager() {
    Mutex::ScopedLock lock(_lock);
    _manager = nullptr;
}

} // namespace ZK
