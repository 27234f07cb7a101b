/*
 * Decides whether a request may run at all, then routes it and turns any bare status into a JSON
 * error answer. A request whose transport vouches for its caller, or one that passes the token
 * check, goes through answerAuthorized; a refused one gets 401. answerFromJob hands file-system
 * work to the pool and supplies a reason for an error that has none. answerNow writes an answer
 * straight away.
 */
#include "resources/HostResource.h"

#include "resources/AccessToken.h"
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Core/ServerRequest.h>

namespace Status = ZK::HandlerStatus;

std::uint16_t HostResource::handle(const RefPtr<ZK::ServerRequest>& request) {
    if (!request.isValid())
        return Status::NotHandled;
    // Without a writer no answer could be sent, so the request is refused before any check.
    if (!request->hasWriter())
        return Status::Unauthorized;
    // Any trust level other than None skips the token check.
    if (request->getCallerTrust() != ZK::ServerRequest::CallerTrust::None)
        return answerAuthorized(request);
    switch (_token.check(*request)) {
    case AccessToken::Verdict::Allowed:
        return answerAuthorized(request);
    case AccessToken::Verdict::Busy:
        return answerNow(request, ZK::Answer::error(503, "Too many requests at once: try again in a moment"));
    case AccessToken::Verdict::Refused:
        break;
    }
    return Status::Unauthorized;
}

std::uint16_t HostResource::answerAuthorized(const RefPtr<ZK::ServerRequest>& request) {
    const std::uint16_t status = handleAuthorized(request);
    // Answered means the answer is already written; any other status, for example 404, is sent as
    // errorAnswer's JSON ("There is no such item").
    if (status == Status::Answered)
        return status;
    // Refusals carry the JSON error every answer of ours has.
    return answerNow(request, errorAnswer(static_cast<std::uint16_t>(ZK::answeredErrorStatus(status))));
}

ZK::Answer HostResource::errorAnswer(std::uint16_t status) {
    switch (status) {
    case Status::BadRequest:
        return ZK::Answer::error(status, "The request is not one this resource takes");
    case Status::Forbidden:
        return ZK::Answer::error(status, "The system does not allow it");
    case Status::NotFound:
        return ZK::Answer::error(status, "There is no such item");
    default:
        return ZK::Answer::error(status, "The server could not do it");
    }
}

bool HostResource::parseBody(const RefPtr<ZK::ServerRequest>& request, json::Object& body,
                             ZK::Answer& refusal) {
    // Looked at before anything is done with it: parsing a large one would
    // hold the request lock.
    if (request->getBody().size() > MaxBodyBytes) {
        // With MaxBodyBytes at 64 * 1024, the reason reads "larger than 64 KiB".
        refusal = ZK::Answer::error(Status::BadRequest, "The request's body is larger than " +
                                                            std::to_string(MaxBodyBytes / 1024) + " KiB");
        return false;
    }
    if (request->parseJsonBody(body))
        return true;
    refusal = ZK::Answer::error(Status::BadRequest, "The request's body is no JSON object");
    return false;
}

std::uint16_t HostResource::handleAuthorized(const RefPtr<ZK::ServerRequest>& request) {
    return ServerResourceHandlerBase::handle(request);
}

std::uint16_t HostResource::answerFromJob(const RefPtr<ZK::ServerRequest>& request,
                                          std::function<ZK::Answer()> work, ZK::WorkKind kind,
                                          ZK::LateOutcome late) {
    // Without a writer, the work's answer could not be delivered, so the work is not started.
    if (!request->hasWriter())
        return Status::InternalError;
    return ZK::answerFromJob(
        request, _fileWork,
        [work = std::move(work)] {
            ZK::Answer answer = work();
            // Example: work that returns status 403 with an empty body is sent as
            // errorAnswer(403). An answer with status 200 is passed on as it is, even when its
            // body is empty.
            return answer.status != 200 && answer.body.empty() ? errorAnswer(answer.status) : answer;
        },
        kind, std::move(late));
}

std::uint16_t HostResource::answerNow(const RefPtr<ZK::ServerRequest>& request, const ZK::Answer& answer) {
    ZK::AnswerSlot(request->getWriter()).deliver(answer);
    return Status::Answered;
}
