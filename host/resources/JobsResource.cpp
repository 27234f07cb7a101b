#include "resources/JobsResource.h"

#include "resources/CopyJob.h"
#include "resources/HostPaths.h"
#include <ZKFramework/AppServer/EventOutlet.h>
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Json/IntegerMember.h>

#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast/try_lexical_convert.hpp>

namespace Status = ZK::HandlerStatus;

namespace {

// Two copies at a time, each as long as it needs (no deadline); a stop
// aborts them and waits a second.
const ZK::BlockingWorkLimits CopyLimits{2, std::chrono::milliseconds(0), 256,
                                        std::chrono::milliseconds(1000)};

constexpr std::uint32_t AbortWaitMS = 500;

template <typename T> const T* member(const json::Object& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->element.is<T>() ? &found->element.as<T>() : nullptr;
}

struct CopyRequest {
    std::string source;
    std::string target;
    bool overwrite = false;
    std::int64_t client = 0;
};

// The checks before a copy starts: a folder, or the file onto itself, is no
// copy of a file; an existing target stays unless the client said to replace
// it. 0 when the copy may start.
std::uint16_t checkCopy(const CopyRequest& copy) {
    std::uint16_t status = HostPaths::checkExists(copy.source);
    if (status)
        return status;
    // A target name its file system cannot hold is refused before it is
    // looked at (the look would only say it is not there).
    if (!boost::filesystem::is_regular_file(copy.source) || copy.source == copy.target ||
        !ZK::FileActionHelper::FitsFileSystem(copy.target) || ZK::FileActionHelper::IsDirectory(copy.target))
        return Status::BadRequest;
    const std::uint16_t targetStatus = HostPaths::checkExists(copy.target);
    if (targetStatus == Status::Forbidden)
        return Status::Forbidden;
    if (targetStatus == 0 && !copy.overwrite)
        return Status::BadRequest;
    std::string folder;
    ZK::FileActionHelper::GetParentPath(copy.target, folder);
    if (!ZK::FileActionHelper::IsDirectory(folder))
        return Status::NotFound;
    if (!ZK::FileActionHelper::CanRead(copy.source) || !ZK::FileActionHelper::CanWriteToPath(folder))
        return Status::Forbidden;
    return 0;
}

} // namespace

JobsResource::JobsResource(const AccessToken& token, ZK::BlockingWorkPool& fileWork,
                           std::shared_ptr<ZK::EventOutlet> events)
    : HostResource("jobs", token, fileWork), _events(std::move(events)),
      _jobs(std::make_shared<CopyJobTable>()),
      _copies(std::make_shared<ZK::BlockingWorkPool>("copies", CopyLimits)) {}

JobsResource::~JobsResource() {
    abortAll();
}

bool JobsResource::abortAll() {
    // Queued copies end as aborted at once; running ones stop at their next
    // chunk, unless a call into the file system holds them.
    _jobs->abortAllAndWait(0);
    _copies->stop();
    const bool ended = _jobs->abortAllAndWait(AbortWaitMS);
    _copies->start();
    return ended;
}

std::uint16_t JobsResource::handleAuthorized(const RefPtr<ZK::ServerRequest>& request) {
    // One segment names the operation or the job.
    std::string segment;
    if (!request->nextSegment(segment) || !request->isPathExhausted())
        return Status::NotHandled;
    if (request->getMethodCode() == ZK::MethodCodes::Post && segment == "copy")
        return startCopy(request);
    if (request->getMethodCode() == ZK::MethodCodes::Delete)
        return abortJob(segment, request);
    return Status::NotHandled;
}

std::uint16_t JobsResource::startCopy(const RefPtr<ZK::ServerRequest>& request) {
    json::Object body;
    ZK::Answer refusal;
    if (!parseBody(request, body, refusal))
        return answerNow(request, refusal);
    CopyRequest copy;
    std::uint16_t status = HostPaths::fromBody(body, "from", copy.source);
    if (!status)
        status = HostPaths::fromBody(body, "to", copy.target);
    if (status)
        return status;
    std::string invalid;
    if (json::readIntegerMember(body, "websocketId", copy.client, invalid) == json::IntegerMember::Invalid)
        return answerNow(request, ZK::Answer::error(Status::BadRequest, invalid));
    const json::Boolean* overwrite = member<json::Boolean>(body, "overwrite");
    copy.overwrite = overwrite && overwrite->value();

    std::shared_ptr<ZK::EventOutlet> events = _events;
    std::shared_ptr<CopyJobTable> jobs = _jobs;
    std::shared_ptr<ZK::BlockingWorkPool> copies = _copies;
    return answerFromJob(
        request,
        [copy, events, jobs, copies] {
            const std::uint16_t refused = checkCopy(copy);
            if (refused)
                return ZK::Answer::error(refused);
            const std::int64_t client = copy.client;
            RefPtr<CopyJob> job(new CopyJob(
                copy.source, copy.target, copy.overwrite,
                [events, client](const char* name, Serializable* payload) {
                    events->sendEventTo(name, payload, client);
                },
                jobs));
            const std::int64_t id = jobs->add(job);
            job->setId(id);
            ZK::BlockingWorkPool::Work work;
            work.run = [job] {
                job->run();
            };
            work.giveUp = [job](const ZK::BlockingWorkPool::GiveUp&) {
                job->abortAndEndIfQueued();
            };
            if (copies->submit(std::move(work)) != ZK::BlockingWorkPool::Refusal::None) {
                jobs->remove(id);
                return ZK::Answer::error(Status::Unavailable, "No copy can start now");
            }
            _JSON_BUILDER answer;
            answer("job", id);
            return ZK::Answer::record(answer);
        },
        ZK::WorkKind::Change);
}

std::uint16_t JobsResource::abortJob(const std::string& segment, const RefPtr<ZK::ServerRequest>& request) {
    std::int64_t id;
    if (segment.empty() || segment.find_first_not_of("0123456789") != std::string::npos ||
        !boost::conversion::try_lexical_convert(segment, id))
        return Status::NotFound;
    if (!_jobs->abort(id))
        return Status::NotFound;
    _JSON_BUILDER answer;
    answer("job", id);
    return answerNow(request, ZK::Answer::record(answer));
}
