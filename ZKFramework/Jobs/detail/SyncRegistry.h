#pragma once

#include <ZKFramework/Jobs/Job.h>
#include <ZKFramework/Mutex.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace ZK {
class JobSync;
}

namespace ZK::detail {

// A job whose finish step ran, and which of its submissions that run was.
struct FinishedRun {
    RefPtr<Job> job;
    std::uint32_t run;
};

// The manager's set of live JobSyncs. Invariants: a JobSync is in the set
// from its construction until its destructor has left every job it tracked;
// the set's lock keeps each member alive while it is held, and is taken
// before any JobSync's own lock, never after.
class SyncRegistry {
public:
    void add(JobSync* sync);
    void remove(JobSync* sync);
    // The finished jobs leave every JobSync that tracked them for the runs
    // finished; the caller holds the jobs.
    void leave(const FinishedRun* jobs, std::size_t count);
    // Every JobSync forgets its jobs of a pool that was discarded.
    void forgetPool(const std::string& poolName);
    // Every JobSync drops its jobs and takes no more.
    void closeAll();
    // The manager goes away: no JobSync may call back into it, and the set
    // is emptied.
    void detachAll();

private:
    Mutex _lock;
    std::set<JobSync*> _syncs;
};

} // namespace ZK::detail
