#pragma once

#include "resources/JobTable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Serializable;
struct stat;

namespace ZK::Platform {
class SideFile;
}

// Copies or moves a list of items (files, folders with all they hold,
// symbolic links as links) into a target folder, across file systems, as
// one job of the "jobs" resource.
//
// What is kept: permission bits, access and modification times, links (never
// followed). FIFOs, devices and sockets are skipped, each with its reason.
// A file is built beside its target under a name of its own and renamed
// into place without replacing anything, so a cancel or a failure never
// leaves a partial file under a final name. A name that is taken is handled
// by the job's conflict policy: Replace moves the existing item to the
// trash (so it can be restored), KeepBoth picks "name (2)" (then 3, ...),
// Skip leaves it, Ask pauses the job and sends "job.conflict" {"job",
// "path", "target"} until answer() is called. A move within one file system
// is a rename; across, the items are copied and each source is removed only
// once everything in it was copied.
//
// Events: "job.progress" {"job", "bytes", "bytesTotal", "items",
// "itemsTotal"} at most every 100 ms; last "job.done" {"job", "result",
// "items", "bytes", "skipped", "failed", "replaced"}: result "success"
// (skips included), "failed" (some item failed: each in "failed" with its
// "path" and "error") or "aborted"; "replaced" names what went to the trash
// ({"path", "trashRecord"}).
class TransferJob : public TableJob {
public:
    using EventSender = std::function<void(const char* name, Serializable* payload)>;
    enum class Mode { Copy, Move };
    enum class Conflict { Ask, Replace, KeepBoth, Skip };

    struct Request {
        std::vector<std::string> sources;
        std::string target;
        Mode mode = Mode::Copy;
        Conflict conflict = Conflict::Ask;
    };

    TransferJob(Request request, EventSender send, std::shared_ptr<JobTable> table);
    ~TransferJob() override;

    // The page's choice for the conflict the job waits on (Ask excluded),
    // for every later one too with forAll. False when it waits on none.
    bool answer(Conflict choice, bool forAll);

    void endUnstarted() override;
    const char* getName() const override { return "TransferJob"; }
    std::chrono::milliseconds deadline() const override { return std::chrono::milliseconds(0); }
    ZK::JobResult run() override;
    void onGivenUp(const ZK::BlockingWorkPool::GiveUp& why) override;
    void onRefused(ZK::BlockingWorkPool::Refusal why) override;
    void onFinished(ZK::JobResult reason) override;

private:
    struct Outcome;

    // Counts what the sources hold.
    void measure(const std::string& path);
    // Moves or copies one item to folder/name; false when something in it
    // was not transferred (skipped or failed), so a moved source stays.
    bool transfer(const std::string& source, const std::string& folder, const std::string& name, bool top);
    bool copyItem(const std::string& source, const struct stat& facts, const std::string& target);
    bool copyFile(const std::string& source, const struct stat& facts, const std::string& target);
    // The name to use in folder for name, after the conflict policy; empty
    // to skip the item.
    std::string resolve(const std::string& source, const std::string& folder, const std::string& name);
    Conflict ask(const std::string& source, const std::string& target);
    bool removeSource(const std::string& source);
    void fail(const std::string& path, const std::string& error);
    void skip(const std::string& path, const std::string& reason);
    void countItem(std::uint64_t bytes);
    void report(bool now);
    // Sends "job.done" and leaves the table, once; the counts and lists
    // only withOutcome (not while the worker may still change them).
    ZK::JobResult finish(ZK::JobResult result, bool withOutcome = true);
    void stopIfAborted();

    const Request _request;
    EventSender _send;
    std::shared_ptr<JobTable> _table;
    std::unique_ptr<Outcome> _outcome;
    std::atomic<bool> _finished{false};

    // The conflict the job waits on: the page's answer.
    std::mutex _askLock;
    std::condition_variable _answered;
    bool _asking = false;
    bool _hasAnswer = false;
    Conflict _answer = Conflict::Skip;
    bool _answerForAll = false;
    Conflict _policy;
    std::chrono::steady_clock::time_point _lastReport;
};
