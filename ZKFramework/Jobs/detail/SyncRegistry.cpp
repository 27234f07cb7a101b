#include <ZKFramework/Jobs/detail/SyncRegistry.h>

#include <ZKFramework/Jobs/JobSync.h>
#include <ZKFramework/Jobs/detail/JobRuntimeAccess.h>

namespace ZK::detail {

void SyncRegistry::add(JobSync* sync) {
    Mutex::ScopedLock lock(_lock);
    _syncs.insert(sync);
}

void SyncRegistry::remove(JobSync* sync) {
    Mutex::ScopedLock lock(_lock);
    _syncs.erase(sync);
}

void SyncRegistry::leave(const FinishedRun* jobs, std::size_t count) {
    // The lock keeps every registered JobSync alive, the one holding a job's
    // slot included: it leaves its jobs before unregistering.
    Mutex::ScopedLock lock(_lock);
    auto slotOwner = [](const FinishedRun& finished) {
        return JobRuntimeAccess::runtime(*finished.job).trackingSlotOwner.load();
    };
    // Neighbours mostly share the JobSync holding their slots: one lock of
    // it for each run of them.
    for (std::size_t first = 0; first < count;) {
        JobSync* owner = slotOwner(jobs[first]);
        std::size_t end = first + 1;
        while (end < count && slotOwner(jobs[end]) == owner)
            ++end;
        if (owner)
            owner->untrackFinished(jobs + first, end - first);
        first = end;
    }
    // A job that other JobSyncs track too, or tracked again for its next run.
    for (const FinishedRun* finished = jobs; finished != jobs + count; ++finished)
        if (JobRuntimeAccess::runtime(*finished->job).trackingSyncs.load() != 0)
            for (JobSync* sync : _syncs)
                sync->untrackFinished(finished, 1);
}

void SyncRegistry::forgetPool(const std::string& poolName) {
    Mutex::ScopedLock lock(_lock);
    for (JobSync* sync : _syncs)
        sync->forgetPool(poolName);
}

void SyncRegistry::closeAll() {
    Mutex::ScopedLock lock(_lock);
    for (JobSync* sync : _syncs)
        sync->close();
}

void SyncRegistry::detachAll() {
    Mutex::ScopedLock lock(_lock);
    for (JobSync* sync : _syncs)
        sync->detachManager();
    _syncs.clear();
}

} // namespace ZK::detail
