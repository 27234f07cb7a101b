#pragma once

#include "Jobs/Job.h"
#include "RefPtr.h"

#include <atomic>

namespace ZK {

// Jobs handed from any number of threads to one drain at a time: jobs waiting
// for their pool's workers, or jobs that have run and wait for their finish
// step. Pushers link jobs in without a lock; only the push that finds no
// drain pending asks for one, so one hand-over serves every job pushed until
// the drain has taken them. A job is in at most one queue at a time (it waits
// to run or to finish), so every queue links through the same fields of the
// job. Once closed (its consumer went away) the queue drops what it holds and
// refuses pushes: such jobs never run or finish.
class HandOffQueue {
public:
    enum class Push { Dropped, First, Queued };

    explicit HandOffQueue(bool open);
    ~HandOffQueue();
    HandOffQueue(const HandOffQueue&) = delete;
    HandOffQueue& operator=(const HandOffQueue&) = delete;

    // Keeps a reference to job (and result) until it is taken. First means no
    // drain was pending: the caller has one run.
    Push push(const RefPtr<Job>& job, JobResult result);
    // Takes every job, oldest first, with take(job, result, upcoming) until
    // the queue is empty and the pending drain is over. upcoming is the job
    // taken next when the drain holds it already, null otherwise; the jobs
    // after it follow through its _nextQueued, so the caller may fetch their
    // data ahead (drainOnce passes the same).
    template <class Take> void drain(Take take);
    // Takes the jobs queued now, oldest first. True when jobs came meanwhile
    // and the caller must have another drain run (the drain stays pending).
    template <class Take> bool drainOnce(Take take);
    // Drops the queued jobs and refuses further pushes.
    void close();
    // Accepts pushes again.
    void open();

private:
    // Takes the queued jobs, oldest first, linked through their _nextQueued.
    JobBase* takeAll();
    // Called by a drain that took what there was: true when the drain must go
    // on because a job arrived meanwhile.
    bool endDrain();
    template <class Take> static void takeEach(JobBase* next, Take& take);
    // Hands the queue's reference to the job over to the caller.
    static RefPtr<Job> release(JobBase* job, JobResult& result);

    // Written by every pusher and the drain: the queue takes a cache line of
    // its own, shared with no neighbour.
    alignas(64) std::atomic<JobBase*> _head;
    // Set by the push that asks for a drain, cleared by that drain once it
    // found the queue empty.
    std::atomic<bool> _drainPending{false};
};

template <class Take> void HandOffQueue::takeEach(JobBase* next, Take& take) {
    while (next) {
        JobResult result;
        JobBase* current = next;
        next = current->_nextQueued;
        RefPtr<Job> job = release(current, result);
        take(job, result, static_cast<const JobBase*>(next));
    }
}

template <class Take> void HandOffQueue::drain(Take take) {
    do {
        for (JobBase* next = takeAll(); next; next = takeAll())
            takeEach(next, take);
    } while (endDrain());
}

template <class Take> bool HandOffQueue::drainOnce(Take take) {
    takeEach(takeAll(), take);
    return endDrain();
}

} // namespace ZK
