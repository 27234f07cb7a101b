#pragma once

#include "resources/JobTable.h"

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

namespace ZK::Platform {
class CopySource;
class SideFile;
} // namespace ZK::Platform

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
class CopyJob : public TableJob {
public:
    using EventSender = std::function<void(const char* name, Serializable* payload)>;

    CopyJob(const std::string& from, const std::string& to, bool overwrite, EventSender send,
            std::shared_ptr<JobTable> table);

    void endUnstarted() override;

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
    std::shared_ptr<JobTable> _table;
    std::atomic<bool> _finished{false};
};
