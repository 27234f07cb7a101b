#include "Jobs/HandOffQueue.h"

#include <cstdint>
#include <utility>

namespace ZK {
namespace {

// The head of a closed queue.
JobBase* const kClosed = reinterpret_cast<JobBase*>(std::uintptr_t{1});

} // namespace

HandOffQueue::HandOffQueue(bool open) : _head(open ? nullptr : kClosed) {}

HandOffQueue::~HandOffQueue() {
    close();
}

HandOffQueue::Push HandOffQueue::push(const RefPtr<Job>& job, JobResult result) {
    JobBase* entry = job.get();
    entry->_queuedReference.emplace(job);
    entry->_queuedResult = result;
    JobBase* head = _head.load(std::memory_order_relaxed);
    do {
        if (head == kClosed) {
            entry->_queuedReference.reset();
            return Push::Dropped;
        }
        entry->_nextQueued = head;
    } while (!_head.compare_exchange_weak(head, entry));
    // Sequentially consistent with endDrain: either the drain sees this job
    // after clearing the flag, or this push sees the flag cleared.
    if (_drainPending.load() || _drainPending.exchange(true))
        return Push::Queued;
    return Push::First;
}

bool HandOffQueue::endDrain() {
    _drainPending.store(false);
    const JobBase* head = _head.load();
    if (!head || head == kClosed)
        return false;
    // A job came in before the flag was cleared; unless its push saw the
    // flag cleared and asked for a drain of its own, this drain goes on.
    return !_drainPending.exchange(true);
}

JobBase* HandOffQueue::takeAll() {
    JobBase* head = _head.load(std::memory_order_relaxed);
    do {
        if (!head || head == kClosed)
            return nullptr;
    } while (
        !_head.compare_exchange_weak(head, nullptr, std::memory_order_acquire, std::memory_order_relaxed));
    // Pushed newest first: reverse into the order the jobs came.
    JobBase* oldest = nullptr;
    while (head) {
        JobBase* next = head->_nextQueued;
        head->_nextQueued = oldest;
        oldest = head;
        head = next;
    }
    return oldest;
}

RefPtr<Job> HandOffQueue::release(JobBase* entry, JobResult& result) {
    result = entry->_queuedResult;
    entry->_nextQueued = nullptr;
    RefPtr<Job> job(std::move(*entry->_queuedReference));
    entry->_queuedReference.reset();
    return job;
}

void HandOffQueue::close() {
    JobBase* head = _head.exchange(kClosed, std::memory_order_acquire);
    while (head && head != kClosed) {
        JobBase* next = head->_nextQueued;
        JobResult unused;
        release(head, unused); // the last reference may delete the job here
        head = next;
    }
}

void HandOffQueue::open() {
    JobBase* closed = kClosed;
    _drainPending = false;
    _head.compare_exchange_strong(closed, nullptr);
}

} // namespace ZK
