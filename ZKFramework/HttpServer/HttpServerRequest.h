#pragma once

#include <ZKFramework/Core/ServerRequest.h>

#include <cstdint>

namespace ZK {

// A request received over HTTP, with the protocol version it came with.
class HttpServerRequest : public ServerRequest {
public:
    HttpServerRequest(int method, uint16_t httpMajor, uint16_t httpMinor);

    void setVersion(uint16_t httpMajor, uint16_t httpMinor);
    uint16_t getHttpMajor() const { return _httpMajor; }
    uint16_t getHttpMinor() const { return _httpMinor; }

private:
    uint16_t _httpMajor;
    uint16_t _httpMinor;
};

} // namespace ZK
