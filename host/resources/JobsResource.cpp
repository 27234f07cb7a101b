#include "resources/JobsResource.h"

#include "Core/MethodCodes.h"
#include "Core/ServerRequest.h"
#include "Files/FileActionHelper.h"
#include "Jobs/JobManager.h"
#include "resources/CopyJob.h"
#include "resources/HostPaths.h"

#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast/try_lexical_convert.hpp>

namespace {

constexpr std::uint32_t AbortWaitMS = 10000;

template <typename T> const T* member(const json::Object& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->element.is<T>() ? &found->element.as<T>() : nullptr;
}

} // namespace

JobsResource::JobsResource(const AccessToken& token, EventSender sendEventTo)
    : HostResource("jobs", token), _sendEventTo(std::move(sendEventTo)),
      _jobs(std::make_shared<CopyJobTable>()) {}

JobsResource::~JobsResource() {
    abortAll();
}

bool JobsResource::abortAll() {
    return _jobs->abortAllAndWait(AbortWaitMS);
}

std::uint16_t JobsResource::handleAuthorized(const RefPtr<ZK::ServerRequest>& request) {
    // One segment names the operation or the job.
    std::string segment;
    if (!request->nextSegment(segment) || !request->isPathExhausted())
        return 501;
    if (request->getMethodCode() == ZK::MethodCodes::Post && segment == "copy")
        return startCopy(request);
    if (request->getMethodCode() == ZK::MethodCodes::Delete)
        return abortJob(segment, request);
    return 501;
}

std::uint16_t JobsResource::startCopy(const RefPtr<ZK::ServerRequest>& request) {
    json::Object body;
    if (!request->parseJsonBody(body))
        return 400;
    const json::String* from = member<json::String>(body, "from");
    const json::String* to = member<json::String>(body, "to");
    const json::Number* websocketId = member<json::Number>(body, "websocketId");
    const json::Boolean* overwrite = member<json::Boolean>(body, "overwrite");
    if (!from || !to)
        return 400;
    std::string source, target;
    std::uint16_t status = HostPaths::existing(from->value(), source);
    if (status)
        return status;
    status = HostPaths::normalise(to->value(), target);
    if (status)
        return status;
    // A folder, or the file onto itself, is no copy of a file; an existing
    // target stays unless the client said to replace it.
    if (!boost::filesystem::is_regular_file(source) || source == target ||
        ZK::FileActionHelper::IsDirectory(target))
        return 400;
    const std::uint16_t targetStatus = HostPaths::checkExists(target);
    if (targetStatus == 403)
        return 403;
    if (targetStatus == 0 && !(overwrite && overwrite->value()))
        return 400;
    std::string folder;
    ZK::FileActionHelper::GetParentPath(target, folder);
    if (!ZK::FileActionHelper::IsDirectory(folder))
        return 404;
    if (!ZK::FileActionHelper::CanRead(source) || !ZK::FileActionHelper::CanWriteToPath(folder))
        return 403;

    const std::int64_t client = websocketId ? static_cast<std::int64_t>(websocketId->value()) : 0;
    EventSender send = _sendEventTo;
    RefPtr<CopyJob> job(new CopyJob(
        source, target, overwrite && overwrite->value(),
        [send, client](const char* name, Serializable* payload) { send(name, payload, client); }, _jobs));
    const std::int64_t id = _jobs->add(job);
    job->setId(id);
    if (!ZK::JobManager::getInstance().submit(job)) {
        _jobs->remove(id);
        return 500;
    }
    _JSON_BUILDER answer;
    answer("job", id);
    return replyRecord(request, answer);
}

std::uint16_t JobsResource::abortJob(const std::string& segment, const RefPtr<ZK::ServerRequest>& request) {
    std::int64_t id;
    if (segment.empty() || segment.find_first_not_of("0123456789") != std::string::npos ||
        !boost::conversion::try_lexical_convert(segment, id))
        return 404;
    if (!_jobs->abort(id))
        return 404;
    _JSON_BUILDER answer;
    answer("job", id);
    return replyRecord(request, answer);
}
