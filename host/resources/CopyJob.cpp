/*
 * run opens the source and a side file, copy moves the chunks, and finish is the single exit that
 * sends "job.done" and removes the job from the table. The pool's callbacks and endUnstarted also
 * end in finish, and the atomic _finished flag lets only the first of these report, whichever
 * thread it runs on. Progress goes out through the same sender as the final event.
 */
#include "resources/CopyJob.h"

#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Logging/QuotedForLog.h>
#include <ZKFramework/Platform/FileCopy.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/PathWalk.h>
#include <ZKFramework/Utf8.h>

#include <chrono>

namespace {

// 1 MiB (1,048,576 bytes) per chunk. Each chunk is one mount call, so a cancel waits for at most
// one chunk's read and write.
constexpr std::size_t ChunkSize = 1 << 20;
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

} // namespace

CopyJob::CopyJob(const std::string& from, const std::string& to, bool overwrite, EventSender send,
                 std::shared_ptr<JobTable> table)
    : _from(from), _to(to), _overwrite(overwrite), _send(std::move(send)), _table(std::move(table)) {}

// Marked aborted first, so anything that later checks isAborted sees it, then reported as aborted.
void CopyJob::endUnstarted() {
    abort();
    finish(ZK::JobResult::Aborted);
}

// A CallRefused from a mount call ends the job. An aborted call counts as a cancel; any other
// refusal is reported as the mount not answering.
ZK::JobResult CopyJob::run() {
    ZK::LoggingComponent* log = ZK::Logger::getInstance().getComponent("Jobs");
    try {
        // Opened once: what is read is what was checked, whatever happens to
        // the path meanwhile.
        const ZK::Platform::CopySource source(_from);
        if (!source.isOpen()) {
            const std::string why = ZK::Platform::describe(source.status());
            log->warning("Copy ", id(), " could not open ", ZK::quotedForLog(_from), ": ", why);
            return finish(ZK::JobResult::Failed, "Could not open the source: " + why);
        }
        ZK::Platform::SideFile side(_to);
        if (!side.isOpen()) {
            log->warning("Copy ", id(), " could not create a file beside ", ZK::quotedForLog(_to));
            return finish(ZK::JobResult::Failed, "Could not create a file in the target's folder");
        }
        ZK::JobResult result = copy(source, side);
        // Without overwrite, a target that appeared meanwhile stays.
        if (result == ZK::JobResult::Success && !side.placeAt(_to, _overwrite)) {
            log->warning("Copy ", id(), " could not move ", ZK::quotedForLog(side.path()), " to ",
                         ZK::quotedForLog(_to));
            return finish(ZK::JobResult::Failed, "Could not put the copy in place of the target");
        }
        // The error text is passed only for Failed; finish drops it for the other results anyway.
        return finish(result,
                      result == ZK::JobResult::Failed ? "Could not read the source or write the copy" : "");
    } catch (const ZK::Platform::CallRefused& refused) {
        if (refused.reason == ZK::Platform::CallRefused::Aborted)
            return finish(ZK::JobResult::Aborted);
        return finish(ZK::JobResult::Failed,
                      "The file system at " + ZK::toValidUtf8(refused.mountPoint) + " is not answering");
    }
}

ZK::JobResult CopyJob::copy(const ZK::Platform::CopySource& source, ZK::Platform::SideFile& side) {
    ZK::LoggingComponent* log = ZK::Logger::getInstance().getComponent("Jobs");
    ZK::Platform::ChunkedCopy chunks(source.descriptor(), side.descriptor(), ChunkSize);
    // Each chunk is charged to the source's mount: a read that hangs there
    // is seen as such (and its worker replaced).
    const int sourceMount = ZK::Platform::mountIdOf(source.descriptor());
    auto lastReport = std::chrono::steady_clock::now();
    for (;;) {
        // Checked before each chunk, so a cancel made during a chunk takes effect once that chunk
        // returns.
        if (isAborted())
            return ZK::JobResult::Aborted;
        ZK::Platform::ChunkedCopy::Step step;
        {
            // The copy slots bound copies: a chunk takes no share of the
            // mount from requests.
            const ZK::Platform::MountCall call(sourceMount, ZK::Platform::MountCall::Share::None);
            step = chunks.next();
        }
        if (step == ZK::Platform::ChunkedCopy::Step::Finished)
            break;
        if (step != ZK::Platform::ChunkedCopy::Step::Copied) {
            log->warning("Copy ", id(), " could not ",
                         step == ZK::Platform::ChunkedCopy::Step::ReadFailed
                             ? "read " + ZK::quotedForLog(_from)
                             : "write " + ZK::quotedForLog(side.path()));
            return ZK::JobResult::Failed;
        }
        const auto now = std::chrono::steady_clock::now();
        // The first report comes only after 100 ms. A copy that ends sooner sends no progress,
        // only "job.done". At one chunk per 30 ms, about every fourth chunk is reported.
        if (now - lastReport >= ProgressInterval) {
            lastReport = now;
            // The total is the size of the source as it was opened.
            sendProgress(chunks.bytesCopied(), source.size());
        }
    }
    // Runs after the last chunk and gives the copy the source's permission bits before it can be
    // placed.
    if (!side.complete(source.permissions())) {
        log->warning("Copy ", id(), " could not complete ", ZK::quotedForLog(side.path()));
        return ZK::JobResult::Failed;
    }
    return ZK::JobResult::Success;
}

void CopyJob::sendProgress(std::uint64_t bytes, std::uint64_t total) {
    _JSON_BUILDER progress;
    progress("job", id())("bytes", static_cast<std::int64_t>(bytes))("total",
                                                                     static_cast<std::int64_t>(total));
    _send("job.progress", &progress);
}

void CopyJob::onGivenUp(const ZK::BlockingWorkPool::GiveUp&) {
    // Cancelled or stopping: told at once, though a call held in a file
    // system may return much later.
    finish(ZK::JobResult::Aborted);
}

void CopyJob::onRefused(ZK::BlockingWorkPool::Refusal) {
    finish(ZK::JobResult::Failed, "No file-system worker can take the copy now");
}

void CopyJob::onFinished(ZK::JobResult reason) {
    // When run has already finished, the flag makes this do nothing. Otherwise any reason other
    // than Aborted is reported as a failure.
    finish(reason == ZK::JobResult::Aborted ? ZK::JobResult::Aborted : ZK::JobResult::Failed);
}

ZK::JobResult CopyJob::finish(ZK::JobResult result, const std::string& error) {
    // exchange returns the earlier value, so only the first call reports. A later call just
    // returns its own result.
    if (_finished.exchange(true))
        return result;
    SerializableJsonObject done;
    done["job"] = json::Number(static_cast<double>(id()));
    done["result"] = json::String(result == ZK::JobResult::Success   ? "success"
                                  : result == ZK::JobResult::Aborted ? "aborted"
                                                                     : "failed");
    // "error" is added only to a failure, and only when there is a reason.
    if (result == ZK::JobResult::Failed && !error.empty())
        done["error"] = json::String(error);
    // Out of the table first: a client told it ended finds it gone.
    _table->remove(id());
    _send("job.done", &done);
    return result;
}
