#include <ZKFramework/Jobs/JobBase.h>

#include <ZKFramework/Jobs/Job.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Logging/LoggingComponent.h>

namespace ZK {

JobBase::JobBase() : _poolName(kDefaultPool), _strandName(kNoStrand) {}

JobBase::~JobBase() = default;

void JobBase::appendJob(const RefPtr<Job>& job, std::uint32_t delayMS) {
    if (!ZK_VERIFY(!_submitted))
        return;
    if (!job.isValid() || job.get() == this)
        return;
    if (!ZK_CHECK_CONDITION(!job->_submitted, "!job->_submitted"))
        return;
    if (_children.empty()) {
        addChild(job, delayMS);
        return;
    }
    // A leaf reached twice (shared by several branches) already forwards to
    // the job, which never adopts itself, so the job is adopted once per leaf.
    for (const RefPtr<Job>& child : _children)
        child->appendJob(job, delayMS);
}

void JobBase::nameTarget(const RefPtr<Job>& job, const JobTarget& target) {
    if (!job.isValid() || job->_submitted)
        return;
    // Most submissions name the target the job already has.
    if (target.pool && job->_poolName != *target.pool)
        job->_poolName = *target.pool;
    if (target.strand && job->_strandName != *target.strand)
        job->_strandName = *target.strand;
}

void JobBase::appendJob(const RefPtr<Job>& job, const JobTarget& target) {
    nameTarget(job, target);
    appendJob(job, target.delayMS);
}

void JobBase::addChild(const RefPtr<Job>& child, const JobTarget& target) {
    nameTarget(child, target);
    if (!ZK_VERIFY(!_submitted))
        return;
    if (!child.isValid())
        return;
    if (!ZK_CHECK_CONDITION(!child->_submitted, "!job->_submitted"))
        return;
    ++child->_pendingParents;
    child->_delayMS = target.delayMS;
    _children.push_back(child);
}

void JobBase::setChildPolicy(bool submitOnAbort, bool submitOnFailure) {
    ZK_ASSERT(!_submitted);
    _submitChildrenOnAbort = submitOnAbort;
    _submitChildrenOnFailure = submitOnFailure;
}

void JobBase::setSharedAbortFlag(const RefPtr<SharedAbortFlag>& flag) {
    if (!ZK_VERIFY(!_submitted))
        return;
    if (!flag.isValid()) {
        // A fresh flag of its own, made when first asked for.
        _abortFlag = nullptr;
        _sharedAbortFlag.reset();
        return;
    }
    _sharedAbortFlag.reset(new RefPtr<SharedAbortFlag>(flag));
    _abortFlag = flag.get();
}

RefPtr<SharedAbortFlag> JobBase::getSharedAbortFlag() const {
    if (!_abortFlag.load(std::memory_order_acquire)) {
        // Two threads asking at once must end up with the same flag.
        static Mutex creationLock;
        Mutex::ScopedLock lock(creationLock);
        if (!_abortFlag.load()) {
            _sharedAbortFlag.reset(new RefPtr<SharedAbortFlag>(new SharedAbortFlag));
            _abortFlag.store(_sharedAbortFlag->get(), std::memory_order_release);
        }
    }
    return *_sharedAbortFlag;
}

void JobBase::abort() {
    _aborted = true;
    _runtime.result = JobResult::Aborted;
}

bool JobBase::hasAbortFlag() {
    if (_aborted)
        return true;
    SharedAbortFlag* flag = _abortFlag.load(std::memory_order_acquire);
    return flag && flag->isSet();
}

bool JobBase::isAborted() {
    if (hasAbortFlag())
        return true;
    JobManager* manager = JobManager::peekInstance();
    return manager && manager->isShutDown();
}

void JobBase::resetAfterFinish() {
    _children.clear();
    // Most jobs already target the defaults; comparing is cheaper than
    // assigning on the service strand, which every finish step shares.
    if (!isName(_poolName, kDefaultPool))
        _poolName = kDefaultPool;
    if (!isName(_strandName, kNoStrand))
        _strandName = kNoStrand;
    // Release stores: a full fence here would stall the service strand,
    // which every finish step shares, until the line comes from the worker.
    _aborted.store(false, std::memory_order_release);
    _submitted.store(false, std::memory_order_release);
}

void JobBase::dump(LoggingComponent* component, int depth) {
    if (!component)
        return;
    const Job* job = dynamic_cast<const Job*>(this);
    auto policy = [](bool submit) {
        return submit ? "submit children" : "cancel children";
    };
    component->info(std::string(2 * static_cast<std::size_t>(depth), ' '), "-(", depth, ") ",
                    job ? job->getName() : "Unknown", " [", _poolName, "|", _strandName, "] ", " (",
                    policy(_submitChildrenOnAbort), " on abort, ", policy(_submitChildrenOnFailure),
                    " on failure) descendants: ", _children.size());
    for (const RefPtr<Job>& child : _children)
        child->dump(component, depth + 1);
}

} // namespace ZK
