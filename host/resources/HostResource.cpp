#include "resources/HostResource.h"

#include "Core/ErrorStatus.h"
#include "Core/ServerRequest.h"
#include "resources/AccessToken.h"

namespace Status = ZK::HandlerStatus;

std::uint16_t HostResource::handle(const RefPtr<ZK::ServerRequest>& request) {
    if (!request.isValid())
        return Status::NotHandled;
    if (!isAuthorized(request))
        return Status::Unauthorized;
    return handleAuthorized(request);
}

std::uint16_t HostResource::handleAuthorized(const RefPtr<ZK::ServerRequest>& request) {
    return ServerResourceHandlerBase::handle(request);
}

bool HostResource::isAuthorized(const RefPtr<ZK::ServerRequest>& request) const {
    if (!request->hasWriter())
        return false;
    return request->getCallerTrust() != ZK::ServerRequest::CallerTrust::None || _token.isCarriedBy(*request);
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
