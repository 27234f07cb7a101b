#pragma once

#include <ZKFramework/Jobs/Job.h>
#include <ZKFramework/Mutex.h>
#include <ZKFramework/RecycledMemory.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZK {

class JobManager;
namespace detail {
struct FinishedRun;
class SyncRegistry;
} // namespace detail

// Submits a group of jobs and waits until all of them have finished,
// optionally aborting them first and optionally with a time limit. A job is
// tracked from its submission (or adoption) until the manager's finish step.
class JobSync {
public:
    // Registers with JobManager::getInstance().
    JobSync();
    // Registers with manager.
    explicit JobSync(JobManager& manager);
    // Closes, aborts and waits for what is still tracked, then unregisters.
    virtual ~JobSync();
    JobSync(const JobSync&) = delete;
    JobSync& operator=(const JobSync&) = delete;

    // Tracks the job and submits it to target; false when the manager refuses it.
    bool submit(const RefPtr<Job>& job, const JobTarget& target);
    // The same, on the job's own pool and strand.
    bool submit(const RefPtr<Job>& job, std::uint32_t delayMS = 0) { return submit(job, JobTarget(delayMS)); }
    // The same, on the named pool.
    bool submit(const RefPtr<Job>& job, const std::string& poolName, std::uint32_t delayMS = 0) {
        return submit(job, JobTarget(poolName, delayMS));
    }
    // The same, on a strand of the named pool.
    bool submit(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName,
                std::uint32_t delayMS = 0) {
        return submit(job, JobTarget(poolName, strandName, delayMS));
    }

    // Tracks child, then lets parent adopt it on target.
    void addChild(const RefPtr<Job>& parent, const RefPtr<Job>& child, const JobTarget& target);
    // The same, the child on its own pool and strand.
    void addChild(const RefPtr<Job>& parent, const RefPtr<Job>& child, std::uint32_t delayMS = 0) {
        addChild(parent, child, JobTarget(delayMS));
    }
    // The same, the child on the named pool.
    void addChild(const RefPtr<Job>& parent, const RefPtr<Job>& child, const std::string& poolName,
                  std::uint32_t delayMS = 0) {
        addChild(parent, child, JobTarget(poolName, delayMS));
    }
    // The same, the child on a strand of the named pool.
    void addChild(const RefPtr<Job>& parent, const RefPtr<Job>& child, const std::string& poolName,
                  const std::string& strandName, std::uint32_t delayMS = 0) {
        addChild(parent, child, JobTarget(poolName, strandName, delayMS));
    }

    // Waits until no tracked job is left (woken by whatever empties the
    // JobSync: a finish step, untrack, forgetPool, close); timeoutMS <= 0
    // means no limit. Waiting on a strand for a job of that same strand can never end:
    // it is reported (error line, debug assertion) and the wait returns.
    void wait(bool abortAll, std::int32_t timeoutMS);

    // Called by the job manager.
    bool contains(const Job* job);
    // True when the job was tracked.
    bool untrack(const Job* job);
    // Untracks the jobs of a pool that is being destroyed.
    void forgetPool(const std::string& poolName);
    // Untracks every job and takes no more.
    void close();
    // How many jobs are tracked now.
    std::size_t trackedCount();

private:
    // The manager's registry untracks finished jobs and detaches the manager.
    friend class detail::SyncRegistry;

    // Untracks the jobs, under one lock, unless they were tracked again for
    // a later run; the caller holds the jobs.
    void untrackFinished(const detail::FinishedRun* jobs, std::size_t count);
    // The manager goes away before this JobSync.
    void detachManager();

    // The job's run generation.
    static std::uint32_t runOf(const Job& job);

    // The pool and strand a job was tracked for. The usual pair (the
    // default pool, no strand) is kept as no names at all, so an entry moves
    // (the slots grow and fill gaps) without copying text.
    class TrackedTarget {
    public:
        TrackedTarget(const std::string& poolName, const std::string& strandName);
        bool isPool(const std::string& poolName) const;
        // For a name that is a strand (not "no strand").
        bool isStrand(const std::string& strandName) const;

    private:
        struct Names {
            std::string pool;
            std::string strand;
        };
        std::unique_ptr<Names> _names;
    };

    struct Tracked {
        Tracked(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName)
            : job(job), target(poolName, strandName), submissions(runOf(*job)) {}

        RefPtr<Job> job;
        // The job's targets when it was tracked; the job's own fields are
        // reset by its finish step on another thread.
        TrackedTarget target;
        // The job's submissions when it was tracked: it is tracked for the
        // next one.
        std::uint32_t submissions;
    };

    // Jobs tracked by more than one JobSync: all but the one holding the
    // job's slot keep it here. Entries are made by the submitter and removed
    // by the finish step on the service thread: their nodes are recycled.
    using TrackedMap =
        std::unordered_map<const Job*, Tracked, std::hash<const Job*>, std::equal_to<const Job*>,
                           RecyclingAllocator<std::pair<const Job* const, Tracked>>>;

    bool track(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName);
    // The pool and strand the job goes to on target.
    static const std::string& poolOf(const RefPtr<Job>& job, const JobTarget& target) {
        return target.pool ? *target.pool : job->getPoolName();
    }
    static const std::string& strandOf(const RefPtr<Job>& job, const JobTarget& target) {
        return target.strand ? *target.strand : job->getStrandName();
    }
    // Enter and remove entries under _lock, keeping the job's count of the
    // JobSyncs that track it.
    void enter(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName);
    // Takes the job out of the slot at index; the last slot moves into its place.
    Tracked takeSlot(std::size_t index);
    TrackedMap::iterator leave(TrackedMap::iterator entry);
    // Calls visit(entry) for every tracked job.
    template <class Visit> void forEachTracked(Visit visit);
    // Reports tracked jobs of the calling thread's strand; true when any.
    bool reportSameStrand();
    // Under _lock, after jobs were removed: wakes the waits once no job is left.
    void signalIfEmpty();

    Mutex _lock;
    // The jobs whose tracking slot this JobSync holds (most jobs are tracked
    // by one JobSync), in no order: each job knows its index, so entering and
    // leaving take no search and no allocation of their own.
    std::vector<Tracked> _slots;
    TrackedMap _others;
    bool _closed = false;
    JobManager* _manager;
    // How many times the JobSync became empty, and the waits for the next
    // time. The lock is taken alone or inside _lock, never around it.
    std::mutex _emptiedLock;
    std::condition_variable _emptied;
    std::uint64_t _timesEmptied = 0;
};

} // namespace ZK
