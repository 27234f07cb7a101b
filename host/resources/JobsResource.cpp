/*
 * Serves the "jobs" resource: handleAuthorized routes POST copy, POST transfer, POST n/answer and
 * DELETE n to one handler each, and each handler reads and checks the JSON body and answers with
 * the job's number. Copy jobs and transfer jobs enter one shared JobTable, which numbers them and
 * limits how many run at once on the file-system pool. A copy's checks run as pool work through
 * answerFromJob, and the copy is entered only once they pass; a transfer is entered at once, and
 * its run checks the target. Each job's events go through the event outlet only to the client
 * named by websocketId. The outlet and the table are held by shared pointers, and the work and the
 * jobs hold copies of them.
 */
#include "resources/JobsResource.h"

#include "resources/CopyJob.h"
#include "resources/HostPaths.h"
#include "resources/TransferJob.h"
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

// How long, in milliseconds, abortAll waits for cancelled jobs to leave the table before it
// returns false.
constexpr std::uint32_t AbortWaitMS = 500;

// Items one transfer names.
constexpr std::size_t MaxTransferSources = 1000;

// Gives a pointer to the named member only when it exists and holds JSON type T, else null, so a
// member of the wrong type counts as absent. The pointer points into object and is valid only
// while object lives.
template <typename T> const T* member(const json::Object& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->element.is<T>() ? &found->element.as<T>() : nullptr;
}

// The copy's fields from the request body, captured by value into the pool work so that the work
// does not depend on the request.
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
    // A nonzero status from the source's look is returned unchanged.
    std::uint16_t status = HostPaths::checkExists(copy.source);
    if (status)
        return status;
    // A target name its file system cannot hold is refused before it is
    // looked at (the look would only say it is not there).
    if (!boost::filesystem::is_regular_file(copy.source) || copy.source == copy.target ||
        !ZK::FileActionHelper::FitsFileSystem(copy.target) || ZK::FileActionHelper::IsDirectory(copy.target))
        return Status::BadRequest;
    // Only Forbidden from the target's look is passed on. Any other nonzero status counts as no
    // file there; 0 means one exists, and then the copy needs overwrite.
    const std::uint16_t targetStatus = HostPaths::checkExists(copy.target);
    if (targetStatus == Status::Forbidden)
        return Status::Forbidden;
    if (targetStatus == 0 && !copy.overwrite)
        return Status::BadRequest;
    // The target's parent folder must exist (NotFound otherwise) and be writable, and the source
    // must be readable (Forbidden otherwise).
    std::string folder;
    ZK::FileActionHelper::GetParentPath(copy.target, folder);
    if (!ZK::FileActionHelper::IsDirectory(folder))
        return Status::NotFound;
    if (!ZK::FileActionHelper::CanRead(copy.source) || !ZK::FileActionHelper::CanWriteToPath(folder))
        return Status::Forbidden;
    return 0;
}

// The job number a path segment names.
bool jobNumbered(const std::string& segment, std::int64_t& id) {
    // Only ASCII digits pass, so "+5", "-1" or " 5" are refused before conversion; the conversion
    // still fails on a value too large for int64, such as twenty nines.
    return !segment.empty() && segment.find_first_not_of("0123456789") == std::string::npos &&
           boost::conversion::try_lexical_convert(segment, id);
}

// The conflict policy a name gives ("ask" only where allowed).
bool conflictNamed(const std::string& name, TransferJob::Conflict& out, bool askAllowed) {
    // When askAllowed is false (an answer to a conflict), "ask" falls through to the last branch
    // and is refused. out is left untouched whenever false is returned.
    if (name == "ask" && askAllowed)
        out = TransferJob::Conflict::Ask;
    else if (name == "replace")
        out = TransferJob::Conflict::Replace;
    else if (name == "keep-both")
        out = TransferJob::Conflict::KeepBoth;
    else if (name == "skip")
        out = TransferJob::Conflict::Skip;
    else
        return false;
    return true;
}

} // namespace

// The table's jobs run on the file-system pool's job pool, CopySlots (2) at a time, and copies and
// transfers share those slots.
JobsResource::JobsResource(const AccessToken& token, ZK::BlockingWorkPool& fileWork,
                           std::shared_ptr<ZK::EventOutlet> events)
    : HostResource("jobs", token, fileWork), _events(std::move(events)),
      _jobs(std::make_shared<JobTable>(fileWork.jobPool(), CopySlots)) {}

// The result of abortAll is dropped here. Jobs still held in a file system keep their own shared
// pointers to the table and the outlet.
JobsResource::~JobsResource() {
    abortAll();
}

bool JobsResource::abortAll() {
    // Every copy ends as aborted at once; running ones stop at their next
    // chunk, unless a call into the file system holds them (the pool's stop
    // leaves those behind).
    return _jobs->cancelAllAndWait(AbortWaitMS);
}

// Accepted paths are "copy", "transfer", "n/answer" and "n". For example, POST "12/answer" goes to
// answerConflict, DELETE "12" to abortJob, and any GET to NotHandled. POST "copy/answer" reaches
// answerConflict and ends as NotFound, because "copy" is no number.
std::uint16_t JobsResource::handleAuthorized(const RefPtr<ZK::ServerRequest>& request) {
    // One segment names the operation or the job; a job's may follow.
    std::string segment, action;
    if (!request->nextSegment(segment))
        return Status::NotHandled;
    // A second segment must be the last one: "a/b" passes, while "a/b/c" fails the second
    // isPathExhausted.
    if (!request->isPathExhausted() && (!request->nextSegment(action) || !request->isPathExhausted()))
        return Status::NotHandled;
    const bool post = request->getMethodCode() == ZK::MethodCodes::Post;
    if (post && action.empty() && segment == "copy")
        return startCopy(request);
    if (post && action.empty() && segment == "transfer")
        return startTransfer(request);
    if (post && action == "answer")
        return answerConflict(segment, request);
    if (request->getMethodCode() == ZK::MethodCodes::Delete && action.empty())
        return abortJob(segment, request);
    return Status::NotHandled;
}

// A body that cannot be parsed is answered at once with the parser's refusal. The checks in
// checkCopy touch the file system, so they run inside the pool work (WorkKind::Change) and not on
// the request's thread.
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
    // websocketId may be absent. Only a result of IntegerMember::Invalid refuses the request, with
    // the message the reader gave.
    std::string invalid;
    if (json::readIntegerMember(body, "websocketId", copy.client, invalid) == json::IntegerMember::Invalid)
        return answerNow(request, ZK::Answer::error(Status::BadRequest, invalid));
    // overwrite is false when it is absent or not a boolean.
    const json::Boolean* overwrite = member<json::Boolean>(body, "overwrite");
    copy.overwrite = overwrite && overwrite->value();

    // Local copies, so the lambda captures the shared pointers and not this.
    std::shared_ptr<ZK::EventOutlet> events = _events;
    std::shared_ptr<JobTable> jobs = _jobs;
    return answerFromJob(
        request,
        [copy, events, jobs] {
            // The job is made and entered only after the checks pass, so a refused copy never
            // takes a number or a slot; the refusal becomes the answer.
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
            // The number in the answer is the one the client uses for DELETE.
            answer("job", jobs->add(job));
            return ZK::Answer::record(answer);
        },
        ZK::WorkKind::Change);
}

// Each check refuses the whole request with BadRequest and a message before any job exists, so
// nothing is ever partly started.
std::uint16_t JobsResource::startTransfer(const RefPtr<ZK::ServerRequest>& request) {
    json::Object body;
    ZK::Answer refusal;
    if (!parseBody(request, body, refusal))
        return answerNow(request, refusal);
    TransferJob::Request transfer;
    const json::Array* sources = member<json::Array>(body, "sources");
    // Between 1 and MaxTransferSources (1000) sources; an absent or non-array member is refused
    // the same way.
    if (!sources || sources->empty() || sources->size() > MaxTransferSources)
        return answerNow(request, ZK::Answer::error(Status::BadRequest,
                                                    "\"sources\" must list 1 to " +
                                                        std::to_string(MaxTransferSources) + " paths"));
    for (const auto& source : *sources) {
        std::string path;
        // An entry that is not a string, or one that normalise refuses (nonzero), rejects the
        // whole list.
        if (!source.is<json::String>() || HostPaths::normalise(source.as<json::String>().value(), path))
            return answerNow(request,
                             ZK::Answer::error(Status::BadRequest, "Each source must be an absolute path"));
        transfer.sources.push_back(path);
    }
    // The target is only normalised here. Whether it is a folder is checked by the job's run,
    // which fails the job if it is not.
    if (HostPaths::fromBody(body, "target", transfer.target))
        return answerNow(request,
                         ZK::Answer::error(Status::BadRequest, "\"target\" must be an absolute path"));
    const json::String* mode = member<json::String>(body, "mode");
    const json::String* conflict = member<json::String>(body, "conflict");
    // An absent mode, or "copy", leaves the request's default mode; any other string is refused.
    if (mode && mode->value() == "move")
        transfer.mode = TransferJob::Mode::Move;
    else if (mode && mode->value() != "copy")
        return answerNow(request, ZK::Answer::error(Status::BadRequest, "\"mode\" is \"copy\" or \"move\""));
    // conflict has no default: it must be present and be one of the four names.
    if (!conflict || !conflictNamed(conflict->value(), transfer.conflict, true))
        return answerNow(request,
                         ZK::Answer::error(Status::BadRequest, "\"conflict\" is \"ask\", \"replace\", "
                                                               "\"keep-both\" or \"skip\""));
    std::int64_t client = 0;
    std::string invalid;
    if (json::readIntegerMember(body, "websocketId", client, invalid) == json::IntegerMember::Invalid)
        return answerNow(request, ZK::Answer::error(Status::BadRequest, invalid));
    // Unlike a copy, the transfer is entered at once, with no pool work for checks.
    std::shared_ptr<ZK::EventOutlet> events = _events;
    RefPtr<TransferJob> job(new TransferJob(
        transfer,
        [events, client](const char* name, Serializable* payload) {
            events->sendEventTo(name, payload, client);
        },
        _jobs));
    _JSON_BUILDER answer;
    answer("job", _jobs->add(job));
    return answerNow(request, ZK::Answer::record(answer));
}

// The body is parsed before the job is looked up, so a malformed body is refused even when the
// number is unknown.
std::uint16_t JobsResource::answerConflict(const std::string& segment,
                                           const RefPtr<ZK::ServerRequest>& request) {
    json::Object body;
    ZK::Answer refusal;
    if (!parseBody(request, body, refusal))
        return answerNow(request, refusal);
    std::int64_t id = 0;
    // A segment that is no number, an unknown number, or a job that is not a TransferJob (a copy,
    // say) all end as NotFound.
    const RefPtr<TableJob> found = jobNumbered(segment, id) ? _jobs->find(id) : RefPtr<TableJob>();
    TransferJob* transfer = found.isValid() ? dynamic_cast<TransferJob*>(found.get()) : nullptr;
    if (!transfer)
        return Status::NotFound;
    const json::String* choice = member<json::String>(body, "choice");
    const json::Boolean* forAll = member<json::Boolean>(body, "forAll");
    TransferJob::Conflict conflict;
    if (!choice || !conflictNamed(choice->value(), conflict, false))
        return answerNow(request, ZK::Answer::error(Status::BadRequest, "\"choice\" is \"replace\", "
                                                                        "\"keep-both\" or \"skip\""));
    // answer returns false when the job is not blocked in a conflict, for example when the
    // conflict was already answered. An absent or non-boolean forAll means the choice covers this
    // conflict only.
    if (!transfer->answer(conflict, forAll && forAll->value()))
        return answerNow(request,
                         ZK::Answer::error(Status::BadRequest, "The job is not waiting for an answer"));
    _JSON_BUILDER answer;
    answer("job", id);
    return answerNow(request, ZK::Answer::record(answer));
}

// cancel frees the job's slot at once, even when its thread does not return. A bad or unknown
// number gives NotFound, and the answer echoes the number.
std::uint16_t JobsResource::abortJob(const std::string& segment, const RefPtr<ZK::ServerRequest>& request) {
    std::int64_t id;
    if (!jobNumbered(segment, id) || !_jobs->cancel(id))
        return Status::NotFound;
    _JSON_BUILDER answer;
    answer("job", id);
    return answerNow(request, ZK::Answer::record(answer));
}
