#pragma once

#include <ZKFramework/Jobs/JobNames.h>
#include <ZKFramework/Jobs/JobTarget.h>
#include <ZKFramework/Jobs/SharedAbortFlag.h>
#include <ZKFramework/RecycledMemory.h>
#include <ZKFramework/RefPtr.h>

#include <atomic>
#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZK {

class Job;
class JobManager;
class JobSync;
class LoggingComponent;
namespace detail {
class JobRuntimeAccess;
}

// What every job carries: its target pool and strand, its children and the
// counters that gate them, its abort state and its last result. A job is
// configured by one thread before it is submitted; changing it while it is
// submitted is a programming error (debug assertion, no effect). Jobs are
// held by RefPtr, whose count lives in an allocation of its own.
class JobBase {
public:
    // Most parents have one child: it is kept in the job itself. More go to
    // memory that is made on one thread and freed on another (after the
    // parent's finish step).
    using Children = boost::container::small_vector<RefPtr<Job>, 1, RecyclingAllocator<RefPtr<Job>>>;

    JobBase();
    virtual ~JobBase();
    JobBase(const JobBase&) = delete;
    JobBase& operator=(const JobBase&) = delete;

    // Jobs are made by the submitter and freed after the finish step, on the
    // service thread: their memory is recycled rather than handed back to
    // the general allocator across threads. The virtual destructor passes
    // the size of the most derived class.
    static void* operator new(std::size_t size) { return RecycledMemory::allocate(size); }
    // Gives the job's memory back to the recycling caches.
    static void operator delete(void* memory, std::size_t size) { RecycledMemory::deallocate(memory, size); }

    // Chains job after every current leaf of this job's tree.
    virtual void appendJob(const RefPtr<Job>& job, std::uint32_t delayMS);
    // Writes the tree to component, one [INF] line per job.
    virtual void dump(LoggingComponent* component, int depth);

    // Names the job's target, then chains it (the virtual appendJob).
    void appendJob(const RefPtr<Job>& job, const JobTarget& target);
    // The same, job on the named pool.
    void appendJob(const RefPtr<Job>& job, const std::string& poolName, std::uint32_t delayMS) {
        appendJob(job, JobTarget(poolName, delayMS));
    }
    // The same, job on a strand of the named pool.
    void appendJob(const RefPtr<Job>& job, const std::string& poolName, const std::string& strandName,
                   std::uint32_t delayMS) {
        appendJob(job, JobTarget(poolName, strandName, delayMS));
    }

    // Adopts child on target: it is submitted (after the target's delay) once
    // all its parents finished.
    void addChild(const RefPtr<Job>& child, const JobTarget& target);
    // The same, child on its own pool and strand.
    void addChild(const RefPtr<Job>& child, std::uint32_t delayMS) { addChild(child, JobTarget(delayMS)); }
    // The same, child on the named pool.
    void addChild(const RefPtr<Job>& child, const std::string& poolName, std::uint32_t delayMS) {
        addChild(child, JobTarget(poolName, delayMS));
    }
    // The same, child on a strand of the named pool.
    void addChild(const RefPtr<Job>& child, const std::string& poolName, const std::string& strandName,
                  std::uint32_t delayMS) {
        addChild(child, JobTarget(poolName, strandName, delayMS));
    }

    // Whether the children still run when this job ends Aborted or Failed.
    void setChildPolicy(bool submitOnAbort, bool submitOnFailure);
    // Whether the children run when this job ends Aborted.
    bool getSubmitChildrenOnAbort() const { return _submitChildrenOnAbort; }
    // Whether the children run when this job ends Failed.
    bool getSubmitChildrenOnFailure() const { return _submitChildrenOnFailure; }

    // How the job's last run ended (Failed before it has run).
    JobResult getResult() const { return _runtime.result.load(); }

    // Shares flag with this job; a null flag gives the job a fresh one.
    void setSharedAbortFlag(const RefPtr<SharedAbortFlag>& flag);
    // The flag shared with this job (a fresh one when none was set).
    RefPtr<SharedAbortFlag> getSharedAbortFlag() const;

    // Callable from any thread at any time.
    void abort();
    // Own flag, shared flag, or the job manager has shut down.
    bool isAborted();

    // A text that describes the job in the log and dumps.
    void setDescription(const std::string& text) { _description = text; }
    // The job's description.
    const std::string& getDescription() const { return _description; }
    // Anything the job's owner keeps with it (part of the job's described interface).
    void setContext(const std::shared_ptr<void>& context) { _context = context; }
    // The context set, in out; false when none is set.
    bool getContext(std::shared_ptr<void>& out) const {
        out = _context;
        return out != nullptr;
    }

    // The pool the job is submitted to.
    const std::string& getPoolName() const { return _poolName; }
    // The strand the job is submitted to.
    const std::string& getStrandName() const { return _strandName; }
    // The delay the job was submitted with, in ms.
    std::uint32_t getDelay() const { return _delayMS; }
    // How many parents have yet to finish before the job runs.
    std::int32_t getPendingParents() const { return _pendingParents.load(); }
    // Whether the job is submitted and not finished yet.
    bool isSubmitted() const { return _submitted.load(); }
    // The job's children.
    const Children& getChildren() const { return _children; }

private:
    // The runtime's one way in.
    friend class detail::JobRuntimeAccess;

    // What the job runtime (Jobs/detail) keeps on each job; nothing else
    // touches it. Invariants: the queue link is used by at most one
    // HandOffQueue at a time, which alone reads and writes it while the job
    // is linked; the tracking slot's owner and index change only under that
    // JobSync's lock; the run generation grows by one per submission,
    // accepted or rejected; result is written by the run step (or abort)
    // before the finish step reads it.
    struct Runtime {
        // While the job waits in a HandOffQueue (to run, or to finish): the
        // queue's link, its reference to the job and the result to finish with.
        struct QueueLink {
            JobBase* next = nullptr;             // the job linked after this one
            std::optional<RefPtr<Job>> held;     // the queue's reference
            JobResult value = JobResult::Failed; // the result it finishes with
        };
        QueueLink queueLink;
        // How many JobSyncs track the job (changed under their locks): the
        // finish step looks through the JobSyncs only for a tracked job.
        std::atomic<std::int32_t> trackingSyncs{0};
        // The JobSync that holds the job's tracking slot, and the slot's
        // index there. Both change under that JobSync's lock; the other
        // JobSyncs only compare the owner with themselves, or claim it when
        // it is null.
        std::atomic<JobSync*> trackingSlotOwner{nullptr};
        std::size_t trackingSlot = 0;
        // The run generation: how many times the job was accepted or
        // rejected. A finish step removes only the JobSync entries made
        // before the run it finishes was submitted, not one made for the
        // next run (the job submitted again meanwhile).
        std::atomic<std::uint32_t> submissions{0};
        // How the job's last run ended.
        std::atomic<JobResult> result{JobResult::Failed};
    };

    // Writes the target's pool and strand names into a job that is not submitted.
    static void nameTarget(const RefPtr<Job>& job, const JobTarget& target);
    // True when the job's own or shared flag is set.
    bool hasAbortFlag();
    // Back to the state of a new job's targets, ready to be submitted again.
    void resetAfterFinish();

    std::string _poolName;
    std::string _strandName;
    std::uint32_t _delayMS = 0;
    std::atomic<std::int32_t> _pendingParents{0};
    bool _submitChildrenOnAbort = false;
    bool _submitChildrenOnFailure = false;
    Children _children;
    std::atomic<bool> _submitted{false};
    std::atomic<bool> _aborted{false};
    // The job's own flag is made on first request: most jobs never share one,
    // and two allocations per job are a large part of a submission's cost.
    // _abortFlag is what the worker reads; _sharedAbortFlag holds it.
    mutable std::atomic<SharedAbortFlag*> _abortFlag{nullptr};
    mutable std::unique_ptr<RefPtr<SharedAbortFlag>> _sharedAbortFlag;
    std::string _description;
    std::shared_ptr<void> _context;
    Runtime _runtime;
};

} // namespace ZK
