#pragma once

#include <ZKFramework/HttpServer/HttpReply.h>

#include <string>

namespace ZK {

// The headers every answer of the HTTP server carries, whatever made it (a
// handler, the stock error pages, a refusal of the transport): the browser
// must not guess a type other than the one named ("nosniff"), must not tell
// other sites the address of our pages, which carries the access token
// ("no-referrer"), and must not keep pages or JSON answers in its cache
// ("no-store"). Pages get the policy the application server hands over:
// what they may load, where they may connect, and that no other site may
// frame them.
class HttpSecurityHeaders {
public:
    // pagePolicy: the Content-Security-Policy of pages (text/html and
    // image/svg+xml documents); empty for none.
    explicit HttpSecurityHeaders(std::string pagePolicy = std::string());

    // Adds the headers to reply by its Content-Type: pages (text/html) and
    // JSON get "Cache-Control: no-store" in place of any other caching;
    // other files keep theirs.
    void addTo(HttpReply& reply) const;

private:
    std::string _pagePolicy;
};

} // namespace ZK
