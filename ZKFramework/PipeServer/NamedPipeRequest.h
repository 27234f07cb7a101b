#pragma once

#include "Core/ServerRequest.h"

namespace ZK {

// A request received on the pipe: a GET until the message says otherwise.
class NamedPipeRequest : public ServerRequest {
public:
    NamedPipeRequest() : ServerRequest(1, "SrvReq") {}
};

} // namespace ZK
