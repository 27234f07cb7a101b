/*
 * Adds fixed headers to a finished reply by its Content-Type. The last Content-Type header found
 * decides whether it is a page, an SVG document or JSON; pages and JSON get their caching replaced
 * by "no-store", and only documents get the page policy. A reply with no Content-Type matches none
 * of these and gets just nosniff and no-referrer.
 */
#include <ZKFramework/HttpServer/HttpSecurityHeaders.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace ZK {

namespace {

// Whether the media type of a Content-Type value (before any parameter) is
// type, case ignored.
bool hasMediaType(const std::string& value, const char* type) {
    // The media type ends at the first ';' with trailing spaces cut: "text/HTML ; charset=utf-8"
    // keeps "text/HTML", which matches "text/html" since only the value is lowercased.
    const std::string::size_type end = std::min(value.find(';'), value.size());
    std::string::size_type length = end;
    while (length > 0 && value[length - 1] == ' ')
        --length;
    const std::string wanted(type);
    return length == wanted.size() &&
           std::equal(wanted.begin(), wanted.end(), value.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace

HttpSecurityHeaders::HttpSecurityHeaders(std::string pagePolicy) : _pagePolicy(std::move(pagePolicy)) {}

void HttpSecurityHeaders::addTo(HttpReply& reply) const {
    std::string type;
    // Names are compared exactly, so "content-type" is not seen.
    for (const auto& header : reply.headers)
        if (header.first == "Content-Type")
            type = header.second;
    const bool html = hasMediaType(type, "text/html");
    // An SVG image opened on its own is a document that may run script.
    const bool document = html || hasMediaType(type, "image/svg+xml");
    if (html || hasMediaType(type, "application/json")) {
        // Every Cache-Control is removed first, so the reply carries exactly one.
        reply.headers.erase(
            std::remove_if(reply.headers.begin(), reply.headers.end(),
                           [](const auto& header) { return header.first == "Cache-Control"; }),
            reply.headers.end());
        reply.headers.emplace_back("Cache-Control", "no-store");
    }
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
    if (document && !_pagePolicy.empty())
        reply.headers.emplace_back("Content-Security-Policy", _pagePolicy);
}

} // namespace ZK
