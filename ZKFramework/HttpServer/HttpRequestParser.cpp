#include <ZKFramework/HttpServer/HttpRequestParser.h>

#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Transport/LoopbackGuard.h>
#include <ZKFramework/Url/Url.h>

#include <array>
#include <climits>
#include <exception>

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

// Header names and this value are ASCII: no locale is consulted.
bool equalsIgnoringCase(const std::string& text, const char* word) {
    std::size_t i = 0;
    for (; i < text.size() && word[i] != '\0'; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[i])
            return false;
    }
    return i == text.size() && word[i] == '\0';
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

HttpRequestParser::HttpRequestParser(std::size_t maxHeadBytes, std::size_t maxBodyBytes)
    : _maxHeadBytes(maxHeadBytes), _maxBodyBytes(maxBodyBytes) {
    http_parser_init(&_parser, HTTP_REQUEST);
    _parser.data = this;
}

HttpRequestParser::Progress HttpRequestParser::parse(const char* data, std::size_t length,
                                                     std::size_t& consumed) {
    consumed = 0;
    if (_failed)
        return _tooLarge ? Progress::TooLarge : Progress::Malformed;
    if (_complete)
        return Progress::RequestComplete;
    const bool headWasComplete = _headComplete;
    consumed = http_parser_execute(&_parser, &Settings, data, length);
    if (!headWasComplete)
        _headBytes += consumed;
    const http_errno error = HTTP_PARSER_ERRNO(&_parser);
    const bool paused = error == HPE_PAUSED;
    if (_tooLarge || (!_headComplete && _headBytes > _maxHeadBytes)) {
        _tooLarge = _failed = true;
        return Progress::TooLarge;
    }
    if ((error != HPE_OK && !paused) || (consumed == 0 && length > 0) ||
        (_headComplete && !headWasComplete && hasBlankInAName())) {
        _failed = true;
        return Progress::Malformed;
    }
    if (paused) {
        if (_complete)
            return Progress::RequestComplete;
        // Paused at the end of the head: the next call goes on with the body.
        http_parser_pause(&_parser, 0);
        return Progress::HeadComplete;
    }
    return Progress::NeedMore;
}

int HttpRequestParser::headRefusal(int port) const {
    if (!LoopbackGuard::allows(_headers, port))
        return 403;
    // HTTP/1.1 requires Host; a request that leaves it out would pass the
    // Host check unseen.
    if ((_parser.http_major > 1 || (_parser.http_major == 1 && _parser.http_minor >= 1)) && !hasHost())
        return 400;
    if (_parser.content_length != ULLONG_MAX && _parser.content_length > _maxBodyBytes)
        return 400;
    return 0;
}

bool HttpRequestParser::expectsContinue() const {
    if (_parser.http_major != 1 || _parser.http_minor < 1)
        return false;
    for (const auto& header : _headers) {
        if (equalsIgnoringCase(header.first, "expect") && equalsIgnoringCase(header.second, "100-continue"))
            return true;
    }
    return false;
}

bool HttpRequestParser::hasHost() const {
    for (const auto& header : _headers) {
        if (equalsIgnoringCase(header.first, "host"))
            return true;
    }
    return false;
}

bool HttpRequestParser::hasBlankInAName() const {
    // A blank before the colon would make "Host : a" a header other than
    // Host, which no rule of this server would then see.
    for (const auto& header : _headers) {
        if (header.first.find_first_of(" \t") != std::string::npos)
            return true;
    }
    return false;
}

std::unique_ptr<HttpServerRequest> HttpRequestParser::takeRequest(const std::string& baseUrl) {
    if (!_complete || _target.empty() || _target[0] != '/')
        return nullptr;
    auto request =
        std::make_unique<HttpServerRequest>(methodCode(_parser), _parser.http_major, _parser.http_minor);
    std::string text;
    text.reserve(baseUrl.size() + _target.size());
    text.append(baseUrl).append(_target);
    try {
        request->setUrl(Url(std::move(text)));
    } catch (const std::exception&) {
        return nullptr;
    }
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
    HttpRequestParser& self = from(parser);
    // A chunked body has no declared length: it is refused once it grows beyond the limit.
    if (length > self._maxBodyBytes - self._body.size()) {
        self._tooLarge = true;
        return -1;
    }
    self._body.append(at, length);
    return 0;
}

int HttpRequestParser::onMessageComplete(http_parser* parser) {
    from(parser)._complete = true;
    http_parser_pause(parser, 1);
    return 0;
}

} // namespace ZK
