#pragma once

#include "HttpServer/HttpServerRequest.h"

#include <http_parser.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZK {

// Assembles one request from the bytes of a connection: the target, the
// headers as received (a name or value that spans reads is joined) and the
// body. Parsing stops after the head, so that the connection can look at it
// before any of the body is read, and after the request: whatever follows on
// the connection is not parsed.
class HttpRequestParser {
public:
    enum class Progress {
        NeedMore,        // every byte taken; the request goes on in the next read
        HeadComplete,    // the head is complete; parse the rest to read the body
        RequestComplete, // the request is complete; takeRequest hands it over
        Malformed,       // not a request the parser accepts
    };
    using Headers = std::vector<std::pair<std::string, std::string>>;

    HttpRequestParser();
    HttpRequestParser(const HttpRequestParser&) = delete;
    HttpRequestParser& operator=(const HttpRequestParser&) = delete;

    // Parses bytes until the data ends or the head or the request completes;
    // consumed tells how many bytes were taken, the rest belongs to the next
    // call.
    Progress parse(const char* data, std::size_t length, std::size_t& consumed);

    const std::string& target() const { return _target; }
    const Headers& headers() const { return _headers; }
    // The request with method, version, headers and body; its URL is the
    // connection's to set. Null before the request is complete.
    std::unique_ptr<HttpServerRequest> takeRequest();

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

    http_parser _parser;
    std::string _target;
    Headers _headers;
    bool _inHeaderValue = false;
    bool _headComplete = false;
    bool _complete = false;
    std::string _body;
};

} // namespace ZK
