#pragma once

#include <ZKFramework/HttpServer/HttpServerRequest.h>

#include <http_parser.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZK {

// Assembles one request from the bytes of a connection: the target, the
// headers as received (a name or value that spans reads is joined) and the
// body, within the limits it is given. Parsing stops after the head, so that
// the connection can look at it before any of the body is read, and after
// the request: whatever follows on the connection is not parsed.
class HttpRequestParser {
public:
    enum class Progress {
        NeedMore,        // every byte taken; the request goes on in the next read
        HeadComplete,    // the head is complete; parse the rest to read the body
        RequestComplete, // the request is complete; takeRequest hands it over
        Malformed,       // not a request the parser accepts, or a header name with a blank
        TooLarge,        // the head or the body is beyond its limit
    };
    using Headers = std::vector<std::pair<std::string, std::string>>;

    HttpRequestParser(std::size_t maxHeadBytes, std::size_t maxBodyBytes);
    HttpRequestParser(const HttpRequestParser&) = delete;
    HttpRequestParser& operator=(const HttpRequestParser&) = delete;

    // Parses bytes until the data ends or the head or the request completes;
    // consumed tells how many bytes were taken, the rest belongs to the next
    // call. After Malformed or TooLarge nothing more is parsed.
    Progress parse(const char* data, std::size_t length, std::size_t& consumed);

    const std::string& target() const { return _target; }
    const Headers& headers() const { return _headers; }
    // Known from the head on.
    bool isHead() const { return _parser.method == HTTP_HEAD; }
    // An HTTP/1.1 request that waits for "100 Continue" before its body.
    bool expectsContinue() const;
    std::size_t bodyBytes() const { return _body.size(); }
    // What the transport answers a complete head with before reading any of
    // the body: 403 for a foreign Host or Origin, 400 for a declared body
    // beyond the limit; 0 when the request may go on.
    int headRefusal(int port) const;
    // The complete request with method, version, headers and body, and the
    // URL made of baseUrl and the target; null when the two make no URL
    // (only a path makes a URL of this server).
    std::unique_ptr<HttpServerRequest> takeRequest(const std::string& baseUrl);

private:
    static HttpRequestParser& from(http_parser* parser);
    static int onUrl(http_parser* parser, const char* at, size_t length);
    static int onHeaderField(http_parser* parser, const char* at, size_t length);
    static int onHeaderValue(http_parser* parser, const char* at, size_t length);
    static int onHeadersComplete(http_parser* parser);
    static int onBody(http_parser* parser, const char* at, size_t length);
    static int onMessageComplete(http_parser* parser);
    static const http_parser_settings Settings;

    void appendHeaderPiece(bool isValue, const char* at, size_t length);
    bool hasBlankInAName() const;
    bool hasHost() const;

    const std::size_t _maxHeadBytes;
    const std::size_t _maxBodyBytes;
    http_parser _parser;
    std::string _target;
    Headers _headers;
    std::size_t _headBytes = 0;
    bool _inHeaderValue = false;
    bool _headComplete = false;
    bool _complete = false;
    bool _tooLarge = false;
    bool _failed = false;
    std::string _body;
};

} // namespace ZK
