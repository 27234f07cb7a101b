#pragma once

#include <ZKFramework/Blocking/BlockingJob.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// A job of the "jobs" resource: numbered by its table, and ended without
// running when cancelled while it waits there.
class TableJob : public ZK::BlockingJob {
public:
    void setId(std::int64_t id) { _id = id; }
    std::int64_t id() const { return _id; }
    // Ends a job that never went to the pool (cancelled while waiting).
    virtual void endUnstarted() = 0;

private:
    std::int64_t _id = 0;
};

// The jobs of the "jobs" resource (copies, transfers), by number, and their
// slots: at most `slots` run at once on the file-system pool (so they never
// take every worker from listings); the others wait here, in order, and go to the pool
// as slots free up. A job frees its slot when it ends, or at once when it is
// cancelled, even while its thread is held in a file system that does not
// answer (the pool then stops counting that thread).
class JobTable {
public:
    // A table whose jobs run on the job pool named, slots at a time.
    JobTable(std::string jobPool, unsigned slots);

    // Enters the job (its number is set) and starts it when a slot is free.
    std::int64_t add(const RefPtr<TableJob>& job);
    // The job ended: it leaves the table and its slot goes to the next.
    void remove(std::int64_t id);
    // Cancels the job (one still waiting here ends at once); false when no
    // job is under the number.
    bool cancel(std::int64_t id);
    // The job under the number; empty when none.
    RefPtr<TableJob> find(std::int64_t id);
    // Cancels every job and waits (at most timeoutMS) until all have left.
    bool cancelAllAndWait(std::uint32_t timeoutMS);

private:
    // Hands waiting jobs to the pool while slots are free; outside the lock.
    void startWaiting();

    const std::string _jobPool;
    const unsigned _slots;
    std::mutex _lock;
    std::condition_variable _emptied;
    struct Entry {
        RefPtr<TableJob> job;
        // It has a slot (went to the pool).
        bool started = false;
    };
    std::map<std::int64_t, Entry> _jobs;
    std::deque<RefPtr<TableJob>> _waiting;
    unsigned _running = 0;
    std::int64_t _lastId = 0;
};
