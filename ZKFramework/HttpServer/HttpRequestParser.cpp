#include "HttpServer/HttpRequestParser.h"

#include "Core/MethodCodes.h"

#include <array>

namespace ZK {

namespace {
// The method code for each of the parser's method numbers, worked out once.
int methodCode(const http_parser& parser) {
    static const std::array<int, 256> codes = [] {
        std::array<int, 256> table{};
        for (size_t method = 0; method < table.size(); ++method)
            table[method] = MethodCodes::codeOf(http_method_str(static_cast<http_method>(method)));
        return table;
    }();
    return codes[parser.method];
}
} // namespace

const http_parser_settings HttpRequestParser::Settings = {
    nullptr, // message begin: one request per parser
    &HttpRequestParser::onUrl,
    nullptr, // status: requests only
    &HttpRequestParser::onHeaderField,
    &HttpRequestParser::onHeaderValue,
    &HttpRequestParser::onHeadersComplete,
    &HttpRequestParser::onBody,
    &HttpRequestParser::onMessageComplete,
    nullptr, // chunk header
    nullptr, // chunk complete
};

HttpRequestParser::HttpRequestParser() {
    http_parser_init(&_parser, HTTP_REQUEST);
    _parser.data = this;
}

HttpRequestParser::Progress HttpRequestParser::parse(const char* data, std::size_t length,
                                                     std::size_t& consumed) {
    consumed = 0;
    if (_complete)
        return Progress::RequestComplete;
    const bool headWasComplete = _headComplete;
    consumed = http_parser_execute(&_parser, &Settings, data, length);
    const http_errno error = HTTP_PARSER_ERRNO(&_parser);
    if (error == HPE_PAUSED) {
        if (_complete)
            return Progress::RequestComplete;
        // Paused at the end of the head: the next call goes on with the body.
        http_parser_pause(&_parser, 0);
        if (!headWasComplete)
            return Progress::HeadComplete;
    }
    if (error != HPE_OK && error != HPE_PAUSED)
        return Progress::Malformed;
    if (consumed == 0 && length > 0)
        return Progress::Malformed;
    return Progress::NeedMore;
}

std::unique_ptr<HttpServerRequest> HttpRequestParser::takeRequest() {
    if (!_complete)
        return nullptr;
    auto request =
        std::make_unique<HttpServerRequest>(methodCode(_parser), _parser.http_major, _parser.http_minor);
    // In the order received, so that a repeated name keeps its last value.
    std::map<std::string, std::string>& headers = request->getHeaders();
    for (auto& header : _headers)
        headers[std::move(header.first)] = std::move(header.second);
    _headers.clear();
    request->getBody() = std::move(_body);
    _body.clear();
    return request;
}

HttpRequestParser& HttpRequestParser::from(http_parser* parser) {
    return *static_cast<HttpRequestParser*>(parser->data);
}

// The parser hands over the URL, a header name or a header value in pieces
// when it spans reads; the pieces are joined.
int HttpRequestParser::onUrl(http_parser* parser, const char* at, size_t length) {
    from(parser)._target.append(at, length);
    return 0;
}

int HttpRequestParser::onHeaderField(http_parser* parser, const char* at, size_t length) {
    from(parser).appendHeaderPiece(false, at, length);
    return 0;
}

int HttpRequestParser::onHeaderValue(http_parser* parser, const char* at, size_t length) {
    from(parser).appendHeaderPiece(true, at, length);
    return 0;
}

void HttpRequestParser::appendHeaderPiece(bool isValue, const char* at, size_t length) {
    // A name that follows a value begins the next header.
    if (_headers.empty() || (!isValue && _inHeaderValue))
        _headers.emplace_back();
    _inHeaderValue = isValue;
    (isValue ? _headers.back().second : _headers.back().first).append(at, length);
}

int HttpRequestParser::onHeadersComplete(http_parser* parser) {
    from(parser)._headComplete = true;
    http_parser_pause(parser, 1);
    return 0;
}

int HttpRequestParser::onBody(http_parser* parser, const char* at, size_t length) {
    from(parser)._body.append(at, length);
    return 0;
}

int HttpRequestParser::onMessageComplete(http_parser* parser) {
    from(parser)._complete = true;
    http_parser_pause(parser, 1);
    return 0;
}

} // namespace ZK
