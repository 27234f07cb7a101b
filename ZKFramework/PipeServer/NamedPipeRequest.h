#pragma once

#include <ZKFramework/Core/ServerRequest.h>

namespace ZK {

// A request received on the pipe: a GET until the message says otherwise.
class NamedPipeRequest : public ServerRequest {
public:
    // The service lets in only the server's own user (and root).
    NamedPipeRequest() : ServerRequest(1, "SrvReq") { setCallerTrust(CallerTrust::ServerUser); }
};

} // namespace ZK
