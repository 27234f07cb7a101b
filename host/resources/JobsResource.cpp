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

// Copies that run at once on the file-system pool; the others wait their
// turn.
constexpr unsigned CopySlots = 2;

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
      _jobs(std::make_shared<CopyJobTable>(fileWork.jobPool(), CopySlots)) {}

JobsResource::~JobsResource() {
    abortAll();
}

bool JobsResource::abortAll() {
    // Every copy ends as aborted at once; running ones stop at their next
    // chunk, unless a call into the file system holds them (the pool's stop
    // leaves those behind).
    return _jobs->cancelAllAndWait(AbortWaitMS);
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
    return answerFromJob(
        request,
        [copy, events, jobs] {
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
            _JSON_BUILDER answer;
            answer("job", jobs->add(job));
            return ZK::Answer::record(answer);
        },
        ZK::WorkKind::Change);
}

std::uint16_t JobsResource::abortJob(const std::string& segment, const RefPtr<ZK::ServerRequest>& request) {
    std::int64_t id;
    if (segment.empty() || segment.find_first_not_of("0123456789") != std::string::npos ||
        !boost::conversion::try_lexical_convert(segment, id))
        return Status::NotFound;
    if (!_jobs->cancel(id))
        return Status::NotFound;
    _JSON_BUILDER answer;
    answer("job", id);
    return answerNow(request, ZK::Answer::record(answer));
}
