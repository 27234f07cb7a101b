#include "resources/HostResource.h"

#include "Core/ServerRequest.h"
#include "resources/AccessToken.h"
#include "Json/Serializable.h"

#include <sstream>

std::uint16_t HostResource::handle(const RefPtr<ZK::ServerRequest>& request) {
    if (!request.isValid())
        return 501;
    if (!isAuthorized(request))
        return 401;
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
        return 500;
    return ZK::answerFromJob(request, _fileWork, path, std::move(work));
}

ZK::Answer HostResource::recordAnswer(const Serializable& record) {
    std::ostringstream text;
    record.writeJsonText(text);
    return ZK::Answer::json(text.str());
}

std::uint16_t HostResource::replyRecord(const RefPtr<ZK::ServerRequest>& request,
                                        const Serializable& record) {
    ZK::AnswerSlot(request->getWriter()).deliver(recordAnswer(record));
    return 0;
}
