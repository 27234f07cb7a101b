#include "resources/CopyJob.h"

#include "Files/FileActionHelper.h"
#include "Logging/Logger.h"
#include "Json/Serializable.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

namespace {

constexpr std::size_t ChunkSize = 1 << 20;
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

bool isAllZero(const std::vector<char>& buffer, std::size_t length) {
    return std::all_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length),
                       [](char byte) { return byte == 0; });
}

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
    std::string folder, name;
    ZK::FileActionHelper::GetParentPath(_to, folder);
    ZK::FileActionHelper::GetFileName(_to, name);
    std::string wanted = folder, temporary;
    ZK::FileActionHelper::AppendPath(wanted, "." + name + ".copying-" + std::to_string(_id));
    // Never over a file of the user's that happens to have the name.
    if (!ZK::FileActionHelper::MakeUniquePath(wanted, temporary))
        return finish(ZK::JobResult::Failed);
    ZK::JobResult result = copy(temporary);
    if (result == ZK::JobResult::Success && !ZK::FileActionHelper::RenamePath(temporary, _to, _overwrite))
        result = ZK::JobResult::Failed;
    if (result != ZK::JobResult::Success)
        ZK::FileActionHelper::RemovePath(temporary);
    return finish(result);
}

ZK::JobResult CopyJob::copy(const std::string& temporary) {
    ZK::LoggingComponent* log = ZK::Logger::getInstance().getComponent("Jobs");
    std::ifstream source;
    std::ofstream target;
    if (!ZK::FileActionHelper::OpenInputFile(source, _from) ||
        !ZK::FileActionHelper::OpenOutputFile(target, temporary)) {
        log->warning("Copy ", _id, " could not open ", _from, " or ", temporary);
        return ZK::JobResult::Failed;
    }
    const std::uint64_t total = ZK::FileActionHelper::GetFileSize(_from);
    std::vector<char> buffer(ChunkSize);
    std::uint64_t bytes = 0;
    auto lastReport = std::chrono::steady_clock::now();
    while (source) {
        if (isAborted())
            return ZK::JobResult::Aborted;
        source.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::size_t length = static_cast<std::size_t>(source.gcount());
        if (length == 0)
            break;
        if (isAllZero(buffer, length))
            target.seekp(static_cast<std::streamoff>(length), std::ios::cur);
        else
            target.write(buffer.data(), static_cast<std::streamsize>(length));
        if (!target) {
            log->warning("Copy ", _id, " could not write ", temporary);
            return ZK::JobResult::Failed;
        }
        bytes += length;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport >= ProgressInterval) {
            lastReport = now;
            sendProgress(bytes, total);
        }
    }
    if (source.bad()) {
        log->warning("Copy ", _id, " could not read ", _from);
        return ZK::JobResult::Failed;
    }
    target.close();
    // A hole at the end has no bytes written after it: give the file its size.
    boost::system::error_code error;
    boost::filesystem::resize_file(temporary, bytes, error);
    if (!target.good() || error) {
        log->warning("Copy ", _id, " could not complete ", temporary);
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
