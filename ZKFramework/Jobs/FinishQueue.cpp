#include "Jobs/FinishQueue.h"

#include <cstdint>
#include <utility>

namespace ZK {
namespace {

// Newest first; kClosed while there is no service pool.
JobBase* const kClosed = reinterpret_cast<JobBase*>(std::uintptr_t{1});
std::atomic<JobBase*> s_head{kClosed};
// Set by the push that posts a drain, cleared by that drain once it found the
// queue empty.
std::atomic<bool> s_drainPending{false};

} // namespace

FinishQueue::Push FinishQueue::push(const RefPtr<Job>& job, JobResult result) {
    JobBase* entry = job.get();
    entry->_finishing.emplace(job);
    entry->_finishResult = result;
    JobBase* head = s_head.load(std::memory_order_relaxed);
    do {
        if (head == kClosed) {
            entry->_finishing.reset();
            return Push::Dropped;
        }
        entry->_nextFinished = head;
    } while (!s_head.compare_exchange_weak(head, entry));
    // Sequentially consistent with endDrain: either the drain sees this job
    // after clearing the flag, or this push sees the flag cleared.
    if (s_drainPending.load() || s_drainPending.exchange(true))
        return Push::Queued;
    return Push::First;
}

bool FinishQueue::endDrain() {
    s_drainPending.store(false);
    const JobBase* head = s_head.load();
    if (!head || head == kClosed)
        return false;
    // A job came in before the flag was cleared; unless its push saw the
    // flag cleared and posted a drain of its own, this drain goes on.
    return !s_drainPending.exchange(true);
}

JobBase* FinishQueue::takeAll() {
    JobBase* head = s_head.load(std::memory_order_relaxed);
    do {
        if (!head || head == kClosed)
            return nullptr;
    } while (
        !s_head.compare_exchange_weak(head, nullptr, std::memory_order_acquire, std::memory_order_relaxed));
    // Pushed newest first: reverse into the order the jobs finished running.
    JobBase* oldest = nullptr;
    while (head) {
        JobBase* next = head->_nextFinished;
        head->_nextFinished = oldest;
        oldest = head;
        head = next;
    }
    return oldest;
}

RefPtr<Job> FinishQueue::release(JobBase* entry, JobResult& result) {
    result = entry->_finishResult;
    entry->_nextFinished = nullptr;
    RefPtr<Job> job(std::move(*entry->_finishing));
    entry->_finishing.reset();
    return job;
}

void FinishQueue::close() {
    JobBase* head = s_head.exchange(kClosed, std::memory_order_acquire);
    while (head && head != kClosed) {
        JobBase* next = head->_nextFinished;
        JobResult unused;
        release(head, unused); // the last reference may delete the job here
        head = next;
    }
}

void FinishQueue::open() {
    JobBase* closed = kClosed;
    s_drainPending = false;
    s_head.compare_exchange_strong(closed, nullptr);
}

} // namespace ZK
