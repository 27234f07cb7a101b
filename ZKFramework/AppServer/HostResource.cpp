/*
 * Puts the access-token gate in front of a resource's routing and turns its refusals into JSON
 * error answers. handle checks the caller, then answerAuthorized runs the routing and itself
 * answers any status other than Answered. answerFromJob hands blocking work to the file-system
 * pool and gives a failure without a body errorAnswer's text.
 */
#include <ZKFramework/AppServer/HostResource.h>

#include <ZKFramework/AppServer/AppServerTexts.h>
#include <ZKFramework/Core/AccessToken.h>
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Json/Elements.h>

namespace ZK {

namespace Status = HandlerStatus;

std::uint16_t HostResource::handle(const RefPtr<ServerRequest>& request) {
    if (!request.isValid())
        return Status::NotHandled;
    // Without a writer nothing can be answered, so only the status goes back.
    if (!request->hasWriter())
        return Status::Unauthorized;
    // A transport that vouched for the caller skips the token check.
    if (request->getCallerTrust() != ServerRequest::CallerTrust::None)
        return answerAuthorized(request);
    switch (_token.check(*request)) {
    case AccessToken::Verdict::Allowed:
        return answerAuthorized(request);
    // Answered at once under Unavailable with TooManyProofs, so the client learns to retry rather
    // than that its token is wrong.
    case AccessToken::Verdict::Busy:
        return answerNow(request, Answer::error(Status::Unavailable, AppServerTexts::TooManyProofs));
    case AccessToken::Verdict::Refused:
        break;
    }
    // A refused token returns the bare status; no JSON body is written here.
    return Status::Unauthorized;
}

std::uint16_t HostResource::answerAuthorized(const RefPtr<ServerRequest>& request) {
    const std::uint16_t status = handleAuthorized(request);
    if (status == Status::Answered)
        return status;
    // Refusals carry the JSON error every answer of ours has.
    return answerNow(request, errorAnswer(static_cast<std::uint16_t>(answeredErrorStatus(status))));
}

Answer HostResource::errorAnswer(std::uint16_t status) {
    switch (status) {
    case Status::BadRequest:
        return Answer::error(status, "The request is not one this resource takes");
    case Status::Forbidden:
        return Answer::error(status, "The system does not allow it");
    case Status::NotFound:
        return Answer::error(status, "There is no such item");
    default:
        return Answer::error(status, "The server could not do it");
    }
}

bool HostResource::parseBody(const RefPtr<ServerRequest>& request, json::Object& body, Answer& refusal) {
    // Looked at before anything is done with it: parsing a large one would
    // hold the request lock.
    if (request->getBody().size() > MaxBodyBytes) {
        // MaxBodyBytes / 1024 puts "64 KiB" in the reason.
        refusal = Answer::error(Status::BadRequest, "The request's body is larger than " +
                                                        std::to_string(MaxBodyBytes / 1024) + " KiB");
        return false;
    }
    if (request->parseJsonBody(body))
        return true;
    refusal = Answer::error(Status::BadRequest, "The request's body is no JSON object");
    return false;
}

std::uint16_t HostResource::handleAuthorized(const RefPtr<ServerRequest>& request) {
    return ServerResourceHandlerBase::handle(request);
}

std::uint16_t HostResource::answerFromJob(const RefPtr<ServerRequest>& request, std::function<Answer()> work,
                                          WorkKind kind, LateOutcome late) {
    if (!request->hasWriter())
        return Status::InternalError;
    return ZK::answerFromJob(
        request, _fileWork,
        [work = std::move(work)] {
            Answer answer = work();
            // Only a failure with an empty body is filled in: a 404 without a body becomes "There
            // is no such item", while a 200 passes unchanged.
            return answer.status != 200 && answer.body.empty() ? errorAnswer(answer.status) : answer;
        },
        kind, std::move(late));
}

std::uint16_t HostResource::answerNow(const RefPtr<ServerRequest>& request, const Answer& answer) {
    // The answer is delivered here, so Answered tells the caller nothing more is owed.
    AnswerSlot(request->getWriter()).deliver(answer);
    return Status::Answered;
}

} // namespace ZK
