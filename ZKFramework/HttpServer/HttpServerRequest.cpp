/*
 * Builds a ServerRequest of the given method that also keeps the HTTP major and minor version;
 * setVersion replaces both.
 */
#include <ZKFramework/HttpServer/HttpServerRequest.h>

namespace ZK {

HttpServerRequest::HttpServerRequest(int method, uint16_t httpMajor, uint16_t httpMinor)
    : ServerRequest(method, "SrvReq"), _httpMajor(httpMajor), _httpMinor(httpMinor) {}

void HttpServerRequest::setVersion(uint16_t httpMajor, uint16_t httpMinor) {
    _httpMajor = httpMajor;
    _httpMinor = httpMinor;
}

} // namespace ZK
