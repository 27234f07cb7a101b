#pragma once

#include <ZKFramework/Jobs/Job.h>
#include <ZKFramework/Jobs/JobSync.h>
#include <ZKFramework/Jobs/ScheduledTaskManager.h>
#include <ZKFramework/Mutex.h>
#include <ZKFramework/Platform/MessageWindow.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZK {

class CondVar;
class LoggingComponent;
namespace detail {
class FinishStage;
class JobPool;
class ManagerAccess;
class SyncRegistry;
class UIJobPool;
} // namespace detail

// The process-wide owner of the job system: the pools by name, submission,
// the run step (on a worker) and the finish step (on the service strand),
// child release, JobSync tracking, the UI pool and the ordered shutdown. The
// machinery behind these lives in Jobs/detail.
// It derives from the scheduler because the described interface makes the
// process's job manager its task scheduler too.
class JobManager : public ScheduledTaskManager {
public:
    // The manager, created on first call with "pool.default" (4 workers),
    // "pool.priority" (1 worker, the service pool) and "pool.ui".
    static JobManager& getInstance();
    // The manager if it exists; never creates it.
    static JobManager* peekInstance();
    // Shuts the manager down if needed, deletes it and clears the instance.
    static void destroyInstance();
    // Shuts down and destroys the manager on a thread of its own; the thread
    // is joined at process exit at the latest.
    static void shutdownAndDestroyAsync();

    // True when the job was accepted. A manager that is shutting down (for
    // jobs that are not critical) or shut down finishes the job as Rejected
    // on the calling thread and returns false; an unknown pool gives false.
    bool submit(const RefPtr<Job>& job, const JobTarget& target);
    // The same, on the job's own pool and strand.
    bool submit(const RefPtr<Job>& job, std::uint32_t delayMS = 0) { return submit(job, JobTarget(delayMS)); }
    // The same, on a pool of that name.
    bool submit(const RefPtr<Job>& job, const std::string& poolName, std::uint32_t delayMS = 0) {
        return submit(job, JobTarget(poolName, delayMS));
    }
    // The same, on a strand of that pool (jobs of one strand run one at a time, in order).
    bool submit(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName,
                std::uint32_t delayMS = 0) {
        return submit(job, JobTarget(poolName, strandName, delayMS));
    }

    // Makes a pool with that many threads.
    void createPool(const std::string& poolName, int threadCount);
    // Takes a pool made elsewhere (one whose work runs on threads of another
    // executor) under its name; false, and the pool deleted, when the name
    // is taken or the manager has shut down.
    bool adoptPool(std::unique_ptr<detail::JobPool> pool);
    // Shuts the pool of that name down and deletes it; nothing when there
    // is none.
    void removePool(const std::string& poolName);
    // Makes a strand on a pool.
    void createStrand(const std::string& poolName, const std::string& strandName, int threadCount);

    // The calling thread's pool and strand.
    std::string getCurrentPoolName();
    // The strand of the job running on the calling thread ("" for none).
    std::string getCurrentStrandName();
    // Whether the calling thread is a thread of that pool.
    bool isCurrentPool(const std::string& poolName);
    // Whether the calling thread runs a job of that strand.
    bool isCurrentStrand(const std::string& strandName);
    // Both of the above.
    bool isCurrentPoolAndStrand(const std::string& poolName, const std::string& strandName);
    // Whether the job is meant for that strand.
    bool isJobTargetStrand(const RefPtr<Job>& job, const std::string& strandName);

    // The shell hands over its hidden window; the calling thread becomes the
    // UI thread.
    void setUIWindow(Platform::HWND window);
    // The window handed over by setUIWindow (null before).
    Platform::HWND getUIWindow() const { return _uiWindow.load(); }
    // Whether the calling thread is the UI thread.
    bool isUIThread() const;
    // Runs one UI job on the calling thread (one per wake-up message).
    void processUIJob();
    // The message the UI window receives when a UI job is queued; its window
    // procedure answers it with processUIJob.
    static Platform::UINT uiWakeUpMessage();

    // Whether shutdown has ended.
    bool isShutDown() const { return _shutDown.load(); }
    // Whether shutdown has begun.
    bool isShuttingDown() const { return _shuttingDown.load(); }
    // Jobs submitted through it are critical: shutdown waits for them.
    JobSync& getCriticalJobSync() { return *_criticalJobs; }

    // Woken (notifyAll) when the manager shuts down.
    void registerCondVar(CondVar* condVar);
    // Ends the registration of registerCondVar.
    void unregisterCondVar(CondVar* condVar);
    // Dumps the job's tree to component, or to the manager's own when null
    // (part of the described interface, for diagnostics).
    void dumpJob(const RefPtr<Job>& job, LoggingComponent* component);
    // The component "Job", which the job system logs to.
    LoggingComponent* getLog() const { return _log; }

    // Waits for the critical jobs, then shuts every pool down: UI pool first,
    // then the others in name order. Must not be called from a job thread.
    void shutdown();

    ~JobManager() override;

private:
    // The runtime's one way in.
    friend class detail::ManagerAccess;

    JobManager();

    // The run step, on a worker: abort test, run, the end callback; then the
    // job goes to the finish stage.
    void runJob(const RefPtr<Job>& job);
    // The finish step (see detail::FinishStage::finish).
    void finishJob(const RefPtr<Job>& job, JobResult result);
    // A pool of that name whose workers start once it is made.
    std::unique_ptr<detail::JobPool> makePool(const std::string& poolName, int threadCount);

    // Runs the finish step as Rejected on the calling thread; returns false.
    bool reject(const RefPtr<Job>& job);
    // The error line and assertion for a job that is already submitted; false.
    bool refuseSubmitted(const RefPtr<Job>& job);
    // Shuts down and deletes a pool already taken out of the table, and makes
    // every JobSync forget the jobs it tracks for that pool.
    void destroyPool(std::unique_ptr<detail::JobPool> pool);
    // The pool of that name, or null; under the pools lock (shared or not).
    detail::JobPool* findPool(const std::string& poolName);

    LoggingComponent* _log;
    // Made before the pools and gone after them: the pools reach both.
    std::unique_ptr<detail::SyncRegistry> _syncs;
    std::unique_ptr<detail::FinishStage> _finishStage;
    // Submissions only read the table and share the lock, so submitters on
    // several threads never wait for each other; changes take it alone.
    // Each submission writes the lock's word: it gets a cache line of its own,
    // apart from the fields every worker reads per job.
    alignas(64) std::shared_mutex _poolsLock;
    std::map<std::string, std::unique_ptr<detail::JobPool>> _pools;
    // The pool found last, while it is in the table.
    std::atomic<detail::JobPool*> _lastPool{nullptr};
    alignas(64) std::atomic<bool> _shuttingDown{false};
    std::atomic<bool> _shutDown{false};
    std::unique_ptr<JobSync> _criticalJobs;
    Mutex _condVarsLock;
    std::set<CondVar*> _condVars;
    std::atomic<detail::UIJobPool*> _uiPool{nullptr};
    std::atomic<Platform::HWND> _uiWindow{nullptr};
    std::atomic<std::thread::id> _uiThread{};
    // Held while the UI thread runs a UI job, so the UI pool is not deleted under it.
    Mutex _uiRunLock;
    Mutex _shutdownLock;
};

} // namespace ZK
