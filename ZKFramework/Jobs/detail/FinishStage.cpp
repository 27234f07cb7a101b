#include <ZKFramework/Jobs/detail/FinishStage.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Jobs/detail/JobPool.h>
#include <ZKFramework/Logging/LoggingComponent.h>

#include <boost/asio/post.hpp>
#include <exception>
#include <mutex>

namespace ZK::detail {
namespace {

// How many finish steps a leaving batch takes at most.
constexpr std::size_t kJobsPerLeavingBatch = 32;

} // namespace

FinishStage::FinishStage(JobManager& manager, SyncRegistry& syncs) : _manager(manager), _syncs(syncs) {}

void FinishStage::attach(JobPool& pool, Queue& queue) {
    std::unique_lock<std::shared_mutex> lock(_serviceLock);
    // The texts name what the service strand and pool were once called.
    ZK_CHECK_CONDITION(!_serviceStrand, "s_serviceStrand == NULL");
    ZK_CHECK_CONDITION(!_servicePool, "s_servicePool == NULL");
    _servicePool = &pool;
    _serviceStrand.reset(new boost::asio::io_context::strand(queue));
    _queue.open();
}

void FinishStage::stopQueuing(JobPool& pool) {
    {
        std::unique_lock<std::shared_mutex> lock(_serviceLock);
        if (_servicePool != &pool)
            return;
        _servicePool = nullptr;
    }
    // Outside the lock: dropping a job may delete it.
    _queue.close();
}

void FinishStage::releaseStrand(const Queue& queue) {
    std::unique_lock<std::shared_mutex> lock(_serviceLock);
    if (_serviceStrand && &_serviceStrand->context() == &queue)
        _serviceStrand.reset();
}

void FinishStage::push(const RefPtr<Job>& job, JobResult result) {
    if (_queue.push(job, result) != FinishQueue::Push::First)
        return;
    // No drain was pending: this one finishes the job and every job pushed
    // while it runs.
    std::shared_lock<std::shared_mutex> lock(_serviceLock);
    if (!_serviceStrand || !_servicePool)
        return; // the service pool is going away: its shutdown drops the queue
    JobPool* pool = _servicePool;
    boost::asio::post(*_serviceStrand, [this, pool] { pool->runFinishSteps(*this); });
}

void FinishStage::drain(JobPool& pool) {
    LeavingBatch leaving(*this);
    _queue.drain([&pool](RefPtr<Job>& job, JobResult result, const JobBase* upcoming) {
        prefetch(upcoming);
        pool.finishJob(job, result);
    });
}

void FinishStage::prefetch(const JobBase* upcoming) {
    if (!upcoming)
        return;
    // Three steps ahead the job itself, two ahead its list of children, one
    // ahead the children: each step reads only what the one before fetched.
    const JobBase* second = FinishQueue::nextOf(upcoming);
    const JobBase* third = second ? FinishQueue::nextOf(second) : nullptr;
    if (third)
        JobRuntimeAccess::prefetchJob(*third);
    if (second)
        JobRuntimeAccess::prefetchChildList(*second);
    JobRuntimeAccess::prefetchChildren(*upcoming);
}

void FinishStage::finish(const RefPtr<Job>& job, JobResult result) {
    if (!job.isValid())
        return;
    const JobRuntimeAccess::Runtime& runtime = JobRuntimeAccess::runtime(*job);
    // onFinished may submit the job again: the run finished here is this one.
    const std::uint32_t run = runtime.submissions.load(std::memory_order_relaxed);
    const bool abortChildren = (result == JobResult::Aborted && !job->getSubmitChildrenOnAbort()) ||
                               (result == JobResult::Failed && !job->getSubmitChildrenOnFailure());
    for (const RefPtr<Job>& child : job->getChildren()) {
        if (abortChildren)
            child->abort();
        if (JobRuntimeAccess::releaseParent(*child))
            _manager.submit(child, child->getDelay());
    }
    JobRuntimeAccess::resetAfterFinish(*job);
    try {
        job->onFinished(result);
    } catch (const std::exception& error) {
        _manager.getLog()->info("JobManager job ", job->getName(),
                                " had exception on post-processing: ", error.what());
    }
    // JobSyncs count themselves on the job before they submit it, so a job
    // that none counts is in none of them.
    if (runtime.trackingSyncs.load() == 0)
        return;
    leave(job, run);
}

void FinishStage::leave(const RefPtr<Job>& job, std::uint32_t run) {
    // The thread first: only the draining thread may look at the batch.
    if (_drainingThread.load(std::memory_order_relaxed) == std::this_thread::get_id() && _batch) {
        _batch->_jobs.push_back({job, run});
        if (_batch->_jobs.size() == kJobsPerLeavingBatch)
            _batch->flush();
        return;
    }
    const FinishedRun finished{job, run};
    _syncs.leave(&finished, 1);
}

void FinishStage::flushOnThisThread() {
    if (_drainingThread.load(std::memory_order_relaxed) == std::this_thread::get_id() && _batch)
        _batch->flush();
}

FinishStage::LeavingBatch::LeavingBatch(FinishStage& stage) : _stage(stage) {
    _jobs.reserve(kJobsPerLeavingBatch);
    _stage._batch = this;
    _stage._drainingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

FinishStage::LeavingBatch::~LeavingBatch() {
    flush();
    _stage._drainingThread.store(std::thread::id(), std::memory_order_relaxed);
    _stage._batch = nullptr;
}

void FinishStage::LeavingBatch::flush() {
    if (_jobs.empty())
        return;
    _stage._syncs.leave(_jobs.data(), _jobs.size());
    // Outside the locks, and out of the batch first: dropping the last
    // reference may delete a job, whose destructor may flush again.
    std::vector<FinishedRun> left;
    left.swap(_jobs);
    _jobs.reserve(kJobsPerLeavingBatch);
}

} // namespace ZK::detail
