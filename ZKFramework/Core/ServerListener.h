#pragma once

#include <ZKFramework/RefPtr.h>

#include <cstdint>

namespace ZK {

class ServerRequest;

// Receives every request from every transport, on the transport's thread.
// Transports never delete their listener, so it has no public destructor.
class ServerListener {
public:
    // The handler status; transports ignore it (the answer goes through the
    // request's writer).
    virtual std::uint16_t onRequest(RefPtr<ServerRequest> request) = 0;

protected:
    ~ServerListener() = default;
};

} // namespace ZK
