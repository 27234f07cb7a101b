/*
 * Builds an in-process request that carries the caller's body and sink, marked as coming from the
 * server's own user.
 */
#include <ZKFramework/Core/DirectServerRequest.h>

DirectServerRequest::DirectServerRequest(int method, const std::string& body,
                                         const RefPtr<ZK::DirectResponseSink>& sink)
    : ZK::ServerRequest(method, "SrvReq"), _sink(sink) {
    getBody() = body;
    // Made in the server's own process.
    setCallerTrust(CallerTrust::ServerUser);
}
