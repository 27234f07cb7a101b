#include "resources/CopyJob.h"

#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Logging/QuotedForLog.h>
#include <ZKFramework/Platform/FileCopy.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr std::size_t ChunkSize = 1 << 20;
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

} // namespace

std::int64_t CopyJobTable::add(const RefPtr<CopyJob>& job) {
    std::lock_guard<std::mutex> lock(_lock);
    const std::int64_t id = ++_lastId;
    _jobs[id] = job;
    return id;
}

void CopyJobTable::remove(std::int64_t id) {
    std::lock_guard<std::mutex> lock(_lock);
    _jobs.erase(id);
    if (_jobs.empty())
        _emptied.notify_all();
}

bool CopyJobTable::abort(std::int64_t id) {
    RefPtr<CopyJob> job;
    {
        std::lock_guard<std::mutex> lock(_lock);
        const auto found = _jobs.find(id);
        if (found == _jobs.end())
            return false;
        job = found->second;
    }
    // Outside the lock: a job that ends leaves the table.
    job->abortAndEndIfQueued();
    return true;
}

bool CopyJobTable::abortAllAndWait(std::uint32_t timeoutMS) {
    std::vector<RefPtr<CopyJob>> jobs;
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (auto& entry : _jobs)
            jobs.push_back(entry.second);
    }
    for (const RefPtr<CopyJob>& job : jobs)
        job->abortAndEndIfQueued();
    std::unique_lock<std::mutex> lock(_lock);
    return _emptied.wait_for(lock, std::chrono::milliseconds(timeoutMS), [this] { return _jobs.empty(); });
}

CopyJob::CopyJob(const std::string& from, const std::string& to, bool overwrite, EventSender send,
                 std::shared_ptr<CopyJobTable> table)
    : _from(from), _to(to), _overwrite(overwrite), _send(std::move(send)), _table(std::move(table)) {}

void CopyJob::abortAndEndIfQueued() {
    abort();
    if (!_started.exchange(true))
        finish(ZK::JobResult::Aborted);
}

ZK::JobResult CopyJob::run() {
    if (_started.exchange(true))
        return ZK::JobResult::Aborted;
    ZK::LoggingComponent* log = ZK::Logger::getInstance().getComponent("Jobs");
    // Opened once: what is read is what was checked, whatever happens to the
    // path meanwhile.
    const ZK::Platform::CopySource source(_from);
    if (!source.isOpen()) {
        log->warning("Copy ", _id, " could not open ", ZK::quotedForLog(_from), ": ",
                     ZK::Platform::describe(source.status()));
        return finish(ZK::JobResult::Failed);
    }
    ZK::Platform::SideFile side(_to);
    if (!side.isOpen()) {
        log->warning("Copy ", _id, " could not create a file beside ", ZK::quotedForLog(_to));
        return finish(ZK::JobResult::Failed);
    }
    ZK::JobResult result = copy(source, side);
    // Without overwrite, a target that appeared meanwhile stays.
    if (result == ZK::JobResult::Success && !side.placeAt(_to, _overwrite)) {
        log->warning("Copy ", _id, " could not move ", ZK::quotedForLog(side.path()), " to ",
                     ZK::quotedForLog(_to));
        result = ZK::JobResult::Failed;
    }
    return finish(result);
}

ZK::JobResult CopyJob::copy(const ZK::Platform::CopySource& source, ZK::Platform::SideFile& side) {
    ZK::LoggingComponent* log = ZK::Logger::getInstance().getComponent("Jobs");
    ZK::Platform::ChunkedCopy chunks(source.descriptor(), side.descriptor(), ChunkSize);
    auto lastReport = std::chrono::steady_clock::now();
    for (;;) {
        if (isAborted())
            return ZK::JobResult::Aborted;
        const ZK::Platform::ChunkedCopy::Step step = chunks.next();
        if (step == ZK::Platform::ChunkedCopy::Step::Finished)
            break;
        if (step != ZK::Platform::ChunkedCopy::Step::Copied) {
            log->warning("Copy ", _id, " could not ",
                         step == ZK::Platform::ChunkedCopy::Step::ReadFailed
                             ? "read " + ZK::quotedForLog(_from)
                             : "write " + ZK::quotedForLog(side.path()));
            return ZK::JobResult::Failed;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport >= ProgressInterval) {
            lastReport = now;
            sendProgress(chunks.bytesCopied(), source.size());
        }
    }
    if (!side.complete(source.permissions())) {
        log->warning("Copy ", _id, " could not complete ", ZK::quotedForLog(side.path()));
        return ZK::JobResult::Failed;
    }
    return ZK::JobResult::Success;
}

void CopyJob::sendProgress(std::uint64_t bytes, std::uint64_t total) {
    _JSON_BUILDER progress;
    progress("job", _id)("bytes", static_cast<std::int64_t>(bytes))("total",
                                                                    static_cast<std::int64_t>(total));
    _send("job.progress", &progress);
}

ZK::JobResult CopyJob::finish(ZK::JobResult result) {
    if (_finished.exchange(true))
        return result;
    SerializableJsonObject done;
    done["job"] = json::Number(static_cast<double>(_id));
    done["result"] = json::String(result == ZK::JobResult::Success   ? "success"
                                  : result == ZK::JobResult::Aborted ? "aborted"
                                                                     : "failed");
    _send("job.done", &done);
    // Past this point the job no longer reaches the server.
    _table->remove(_id);
    return result;
}

void CopyJob::onFinished(ZK::JobResult reason) {
    finish(reason == ZK::JobResult::Aborted ? ZK::JobResult::Aborted : ZK::JobResult::Failed);
}
