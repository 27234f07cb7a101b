#pragma once

#include <ZKFramework/Jobs/Job.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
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

// The copy jobs that run, by number. Jobs leave it when they end; the owner
// can abort them all and wait until none is left.
class CopyJobTable {
public:
    // The number of the new entry.
    std::int64_t add(const RefPtr<CopyJob>& job);
    void remove(std::int64_t id);
    // Aborts the job; one still queued ends at once. False when no job runs
    // under the number.
    bool abort(std::int64_t id);
    // Aborts every job and waits (at most timeoutMS) until all have left.
    bool abortAllAndWait(std::uint32_t timeoutMS);

private:
    std::mutex _lock;
    std::condition_variable _emptied;
    std::map<std::int64_t, RefPtr<CopyJob>> _jobs;
    std::int64_t _lastId = 0;
};

// Copies one regular file (opened once, never through a final symbolic link
// nor waiting on a FIFO) in chunks into a new file beside the target under
// an unpredictable name, gives it the source's permission bits, then renames
// it into place (over an old target only with overwrite), so an aborted or
// failed copy leaves neither a partial target nor a damaged old one. Runs of
// zeros become holes, as in a sparse source. An abort takes effect at the
// next chunk. Reports "job.progress" {"job", "bytes", "total"} at most
// every 100 ms and, last, "job.done" {"job", "result"} with "success",
// "aborted" or "failed".
class CopyJob : public ZK::Job {
public:
    using EventSender = std::function<void(const char* name, Serializable* payload)>;

    CopyJob(const std::string& from, const std::string& to, bool overwrite, EventSender send,
            std::shared_ptr<CopyJobTable> table);

    void setId(std::int64_t id) { _id = id; }
    // Aborts the job and, when no worker has taken it yet, ends it at once
    // rather than when a worker frees up.
    void abortAndEndIfQueued();
    const char* getName() const override { return "CopyJob"; }
    ZK::JobResult run() override;
    void onFinished(ZK::JobResult reason) override;

private:
    ZK::JobResult copy(const ZK::Platform::CopySource& source, ZK::Platform::SideFile& side);
    void sendProgress(std::uint64_t bytes, std::uint64_t total);
    // Sends "job.done" and leaves the table, once: after the run, or when
    // the job ends without running (aborted while queued, or refused).
    ZK::JobResult finish(ZK::JobResult result);

    std::string _from;
    std::string _to;
    bool _overwrite;
    EventSender _send;
    std::shared_ptr<CopyJobTable> _table;
    std::int64_t _id = 0;
    // Set by whichever comes first: the worker's run or the end of a queued
    // job.
    std::atomic<bool> _started{false};
    std::atomic<bool> _finished{false};
};
