#pragma once

#include "Jobs/Job.h"
#include "RefPtr.h"

#include <atomic>

namespace ZK {

// Jobs that have run and wait for their finish step on the service strand.
// Workers push without a lock; a drain on the service strand takes what was
// pushed in batches until the queue stays empty, so one hand-over to the
// service thread serves many jobs. Only a push that finds no drain pending
// asks for one. Once closed (the service pool went away) the queue drops what
// it holds and refuses pushes: such jobs are never finished.
class FinishQueue {
public:
    enum class Push { Dropped, First, Queued };

    // Keeps a reference to job until its finish step. First means no drain
    // was pending: the caller posts one.
    static Push push(const RefPtr<Job>& job, JobResult result);
    // Finishes jobs, oldest first, with finish(job, result) until the queue
    // is empty and the pending drain is over.
    template <class Finish> static void drain(Finish finish);
    // Drops the queued jobs (without finish step) and refuses further pushes.
    static void close();
    // Accepts pushes again (a new service pool).
    static void open();

private:
    // Takes the queued jobs, oldest first, linked through their _nextFinished.
    static JobBase* takeAll();
    // Called by a drain that found the queue empty: true when the drain must
    // go on because a job arrived meanwhile.
    static bool endDrain();
    // Hands the queue's reference to the job over to the caller.
    static RefPtr<Job> release(JobBase* job, JobResult& result);
};

template <class Finish> void FinishQueue::drain(Finish finish) {
    do {
        for (JobBase* next = takeAll(); next; next = takeAll()) {
            while (next) {
                JobResult result;
                JobBase* current = next;
                next = current->_nextFinished;
                RefPtr<Job> job = release(current, result);
                finish(job, result);
            }
        }
    } while (endDrain());
}

} // namespace ZK
