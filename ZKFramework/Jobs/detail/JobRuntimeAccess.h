#pragma once

#include <ZKFramework/Jobs/Job.h>

#include <algorithm>
#include <cstddef>

namespace ZK::detail {

// The job runtime's one way into a job: its Runtime record and the few
// parts of the job model that submission and the finish step change. Used
// only under Jobs/detail and by the manager and JobSync; a job's user never
// sees it.
class JobRuntimeAccess {
public:
    using Runtime = JobBase::Runtime;

    static Runtime& runtime(JobBase& job) { return job._runtime; }
    static const Runtime& runtime(const JobBase& job) { return job._runtime; }

    // Writes the target's names into the job unless it is submitted.
    static void nameTarget(const RefPtr<Job>& job, const JobTarget& target) {
        JobBase::nameTarget(job, target);
    }
    // Marks the job submitted; false when it was already.
    static bool claimSubmission(JobBase& job) { return !job._submitted.exchange(true); }
    static void setDelay(JobBase& job, std::uint32_t delayMS) { job._delayMS = delayMS; }
    // One parent of the job finished; true when it was the last one.
    static bool releaseParent(JobBase& job) { return --job._pendingParents == 0; }
    static bool hasAbortFlag(JobBase& job) { return job.hasAbortFlag(); }
    static void resetAfterFinish(JobBase& job) { job.resetAfterFinish(); }

    // Asks the processor for what a finish step reads of the job, of its list
    // of children and of its first children, each a step ahead of the read:
    // jobs made long before they finish (a tree built at once) otherwise cost
    // the service strand a wait for memory on each.
    static void prefetchJob(const JobBase& job) {
        __builtin_prefetch(&job._children);
        __builtin_prefetch(&job._runtime.trackingSyncs);
    }
    static void prefetchChildList(const JobBase& job) {
        if (!job._children.empty())
            __builtin_prefetch(job._children.data());
    }
    static void prefetchChildren(const JobBase& job) {
        constexpr std::size_t kChildrenFetched = 4;
        const std::size_t children = std::min(job._children.size(), kChildrenFetched);
        for (std::size_t i = 0; i < children; ++i) {
            const JobBase* child = job._children[i].get();
            __builtin_prefetch(child);
            __builtin_prefetch(&child->_pendingParents, 1);
        }
    }
};

// How a job links into a HandOffQueue: through its Runtime's queue link.
struct JobQueueHook {
    using Node = JobBase;
    using Item = RefPtr<Job>;
    using Value = JobResult;
    static Node* node(const Item& job) { return job.get(); }
    static JobRuntimeAccess::Runtime::QueueLink& link(Node& job) {
        return JobRuntimeAccess::runtime(job).queueLink;
    }
};

} // namespace ZK::detail
