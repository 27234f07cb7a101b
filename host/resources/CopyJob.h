#pragma once

#include <ZKFramework/Blocking/BlockingJob.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class Serializable;
class CopyJob;

namespace ZK::Platform {
class CopySource;
class SideFile;
} // namespace ZK::Platform

// The copy jobs of the "jobs" resource, by number, and their slots: at most
// `slots` run at once on the file-system pool (so copies never take every
// worker from listings); the others wait here, in order, and go to the pool
// as slots free up. A job frees its slot when it ends, or at once when it is
// cancelled, even while its thread is held in a file system that does not
// answer (the pool then stops counting that thread).
class CopyJobTable {
public:
    // A table whose jobs run on the job pool named, slots at a time.
    CopyJobTable(std::string jobPool, unsigned slots);

    // Enters the job (its number is set) and starts it when a slot is free.
    std::int64_t add(const RefPtr<CopyJob>& job);
    // The job ended: it leaves the table and its slot goes to the next.
    void remove(std::int64_t id);
    // Cancels the job (one still waiting here ends at once); false when no
    // job is under the number.
    bool cancel(std::int64_t id);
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
        RefPtr<CopyJob> job;
        // It has a slot (went to the pool).
        bool started = false;
    };
    std::map<std::int64_t, Entry> _jobs;
    std::deque<RefPtr<CopyJob>> _waiting;
    unsigned _running = 0;
    std::int64_t _lastId = 0;
};

// Copies one regular file (opened once, never through a final symbolic link
// nor waiting on a FIFO) in chunks into a new file beside the target under
// an unpredictable name, gives it the source's permission bits, then renames
// it into place (over an old target only with overwrite), so a cancelled or
// failed copy leaves neither a partial target nor a damaged old one. Runs of
// zeros become holes, as in a sparse source. Each chunk is a call into the
// source's mount (Platform::MountCall), and a cancel takes effect at the
// next one. Reports "job.progress" {"job", "bytes", "total"} at most every
// 100 ms and, last, "job.done" {"job", "result"} with "success", "aborted"
// or "failed" (with "error", why). A job of the file-system pool without
// deadline.
class CopyJob : public ZK::BlockingJob {
public:
    using EventSender = std::function<void(const char* name, Serializable* payload)>;

    CopyJob(const std::string& from, const std::string& to, bool overwrite, EventSender send,
            std::shared_ptr<CopyJobTable> table);

    void setId(std::int64_t id) { _id = id; }
    std::int64_t id() const { return _id; }
    // Ends a job that never went to the pool (cancelled while waiting).
    void endUnstarted();

    const char* getName() const override { return "CopyJob"; }
    std::chrono::milliseconds deadline() const override { return std::chrono::milliseconds(0); }
    ZK::JobResult run() override;
    void onGivenUp(const ZK::BlockingWorkPool::GiveUp& why) override;
    void onRefused(ZK::BlockingWorkPool::Refusal why) override;
    void onFinished(ZK::JobResult reason) override;

private:
    ZK::JobResult copy(const ZK::Platform::CopySource& source, ZK::Platform::SideFile& side);
    void sendProgress(std::uint64_t bytes, std::uint64_t total);
    // Sends "job.done" and leaves the table, once: after the run, when the
    // pool gives up on the job, or when it ends without running.
    ZK::JobResult finish(ZK::JobResult result, const std::string& error = std::string());

    std::string _from;
    std::string _to;
    bool _overwrite;
    EventSender _send;
    std::shared_ptr<CopyJobTable> _table;
    std::int64_t _id = 0;
    std::atomic<bool> _finished{false};
};
