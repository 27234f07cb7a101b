#include "resources/HostResource.h"

#include "Core/ErrorStatus.h"
#include "Core/ServerRequest.h"
#include "resources/AccessToken.h"

namespace Status = ZK::HandlerStatus;

std::uint16_t HostResource::handle(const RefPtr<ZK::ServerRequest>& request) {
    if (!request.isValid())
        return Status::NotHandled;
    if (!request->hasWriter())
        return Status::Unauthorized;
    if (request->getCallerTrust() != ZK::ServerRequest::CallerTrust::None)
        return handleAuthorized(request);
    switch (_token.check(*request)) {
    case AccessToken::Verdict::Allowed:
        return handleAuthorized(request);
    case AccessToken::Verdict::Busy:
        return answerNow(request, ZK::Answer::error(503, "Too many requests at once: try again in a moment"));
    case AccessToken::Verdict::Refused:
        break;
    }
    return Status::Unauthorized;
}

std::uint16_t HostResource::handleAuthorized(const RefPtr<ZK::ServerRequest>& request) {
    return ServerResourceHandlerBase::handle(request);
}

std::uint16_t HostResource::answerFromJob(const RefPtr<ZK::ServerRequest>& request, const std::string& path,
                                          std::function<ZK::Answer()> work) {
    if (!request->hasWriter())
        return Status::InternalError;
    return ZK::answerFromJob(request, _fileWork, path, std::move(work));
}

std::uint16_t HostResource::answerNow(const RefPtr<ZK::ServerRequest>& request, const ZK::Answer& answer) {
    ZK::AnswerSlot(request->getWriter()).deliver(answer);
    return Status::Answered;
}
