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
    ZK::TransportInfo transport;
    request->getWriter()->getTransport(transport);
    return transport.name != "http" || _token.isCarriedBy(*request);
}

std::uint16_t HostResource::replyJsonText(const RefPtr<ZK::ServerRequest>& request, const std::string& text) {
    RefPtr<ZK::MessageWriter> writer = request->getWriter();
    writer->setContentType("application/json");
    writer->write(text);
    writer->end();
    return 0;
}

std::uint16_t HostResource::replyRecord(const RefPtr<ZK::ServerRequest>& request, Serializable& record) {
    std::ostringstream text;
    record.writeJsonText(text);
    return replyJsonText(request, text.str());
}
