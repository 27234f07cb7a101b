#pragma once

#include "Jobs/Job.h"
#include "Jobs/JobSync.h"
#include "Jobs/ScheduledTaskManager.h"
#include "Mutex.h"
#include "Platform/MessageWindow.h"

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
class JobPool;
class LoggingComponent;
class UIJobPool;

// The process-wide owner of the job system: the pools by name, submission,
// the run step (on a worker) and the finish step (on the service strand),
// child release, JobSync tracking, the UI pool and the ordered shutdown. It is
// also the process's task scheduler.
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
    bool submit(const RefPtr<Job>& job, std::uint32_t delayMS = 0);
    // The same, on a pool of that name.
    bool submit(const RefPtr<Job>& job, const std::string& poolName, std::uint32_t delayMS = 0);
    // The same, on a strand of that pool (jobs of one strand run one at a time, in order).
    bool submit(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName,
                std::uint32_t delayMS = 0);

    // Makes a pool with that many threads.
    void createPool(const std::string& poolName, int threadCount);
    // Makes a strand on a pool.
    void createStrand(const std::string& poolName, const std::string& strandName, int threadCount);

    // Called by the pools.
    void runJob(const RefPtr<Job>& job);
    // Runs a job's finish step with its result (on the service strand).
    void finishJob(const RefPtr<Job>& job, JobResult result);
    // Asks the processor for what the finish steps of upcoming and the jobs
    // linked after it in the finish drain will read, a few steps ahead:
    // jobs made long before they finish (a tree built at once) otherwise cost
    // the service strand a wait for memory on each job, its list of children
    // and each child.
    static void prefetchFinishSteps(const JobBase* upcoming);

    // While one lives on a thread, the jobs whose finish steps run there and
    // that JobSyncs track leave them together, at flush and at its end,
    // instead of one by one: the service thread then takes the syncs lock and
    // each JobSync's lock once per batch, and a submitter that holds a
    // JobSync's lock meanwhile delays a batch, not every finish step.
    class LeavingBatch {
    public:
        // Collects the jobs that leave the manager, to release them together.
        explicit LeavingBatch(JobManager& manager);
        ~LeavingBatch();
        LeavingBatch(const LeavingBatch&) = delete;
        LeavingBatch& operator=(const LeavingBatch&) = delete;
        // Releases the jobs collected so far.
        void flush();
        // Flushes the calling thread's batch, if any: a wait on this thread
        // for a job in it would otherwise never end.
        static void flushCurrent();

    private:
        friend class JobManager;
        JobManager& _manager;
        std::vector<JobSync::FinishedRun> _jobs;
        LeavingBatch* _outer;
    };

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
    // Registers a JobSync, so finish steps untrack its jobs (JobSync does it itself).
    void registerSync(JobSync* sync);
    // Ends the registration of registerSync.
    void unregisterSync(JobSync* sync);

    // Dumps the job's tree to component, or to the manager's own when null.
    void dumpJob(const RefPtr<Job>& job, LoggingComponent* component);
    // The component "Job", which the job system logs to.
    LoggingComponent* getLog() const { return _log; }

    // Waits for the critical jobs, then shuts every pool down: UI pool first,
    // then the others in name order. Must not be called from a job thread.
    void shutdown();

    ~JobManager() override;

private:
    JobManager();

    // Runs the finish step as Rejected on the calling thread; returns false.
    bool reject(const RefPtr<Job>& job);
    // The error line and assertion for a job that is already submitted; false.
    bool refuseSubmitted(const RefPtr<Job>& job);
    // Shuts down and deletes a pool already taken out of the table, and makes
    // every JobSync forget the jobs it tracks for that pool.
    void destroyPool(std::unique_ptr<JobPool> pool);
    // The finished jobs leave every JobSync that tracked them for the runs
    // finished; the caller holds them.
    void leaveSyncs(const JobSync::FinishedRun* jobs, std::size_t count);
    // The pool of that name, or null; under the pools lock (shared or not).
    JobPool* findPool(const std::string& poolName);

    LoggingComponent* _log;
    // Submissions only read the table and share the lock, so submitters on
    // several threads never wait for each other; changes take it alone.
    std::shared_mutex _poolsLock;
    std::map<std::string, std::unique_ptr<JobPool>> _pools;
    // The pool found last, while it is in the table.
    std::atomic<JobPool*> _lastPool{nullptr};
    std::atomic<bool> _shuttingDown{false};
    std::atomic<bool> _shutDown{false};
    std::unique_ptr<JobSync> _criticalJobs;
    Mutex _syncsLock;
    std::set<JobSync*> _syncs;
    Mutex _condVarsLock;
    std::set<CondVar*> _condVars;
    std::atomic<UIJobPool*> _uiPool{nullptr};
    std::atomic<Platform::HWND> _uiWindow{nullptr};
    std::atomic<std::thread::id> _uiThread{};
    // Held while the UI thread runs a UI job, so the UI pool is not deleted under it.
    Mutex _uiRunLock;
    Mutex _shutdownLock;
};

} // namespace ZK
