#include "HttpServer/HttpConnection.h"

#include "Assert.h"
#include "Core/MethodCodes.h"
#include "HttpServer/HttpConnectionRegistry.h"
#include "HttpServer/HttpResponseWriter.h"
#include "HttpServer/HttpServer.h"
#include "HttpServer/HttpServerRequest.h"
#include "Transport/LoopbackGuard.h"
#include "Logging/Logger.h"
#include "Url/Url.h"

#include <boost/asio/write.hpp>

#include <array>
#include <exception>
#include <map>
#include <sstream>

namespace ZK {

namespace {
// The method code for each of the parser's method numbers, worked out once.
int methodCode(const http_parser* parser) {
    static const std::array<int, 256> codes = [] {
        std::array<int, 256> table{};
        for (size_t method = 0; method < table.size(); ++method)
            table[method] = MethodCodes::codeOf(http_method_str(static_cast<http_method>(method)));
        return table;
    }();
    return codes[parser->method];
}

void logWarning(const std::string& what) {
    LoggingComponent* log = Logger::getInstance().getComponent("SrvReq");
    std::ostringstream line;
    log->warning(line) << what;
    log->write(line.str());
}
} // namespace

const http_parser_settings HttpConnection::ParserSettings = {
    &HttpConnection::onMessageBegin,
    &HttpConnection::onUrl,
    nullptr, // status: requests only
    &HttpConnection::onHeaderField,
    &HttpConnection::onHeaderValue,
    nullptr, // headers complete: the parser reads the body by its own rules
    &HttpConnection::onBody,
    &HttpConnection::onMessageComplete,
    nullptr, // chunk header
    nullptr, // chunk complete
};

HttpConnection::HttpConnection(const std::shared_ptr<boost::asio::io_service>& ioService, HttpServer* server,
                               const std::shared_ptr<HttpConnectionRegistry>& registry)
    : _ioService(ioService), _registry(registry), _strand(*ioService), _socket(*ioService), _server(server),
      _inHeaderValue(false), _handled(false) {}

HttpConnection::~HttpConnection() {
    _registry->remove(*this);
}

void HttpConnection::start() {
    http_parser_init(&_parser, HTTP_REQUEST);
    _parser.data = this;
    _handled = false;
    // In non-blocking mode a reply can be sent straight from the thread that
    // finishes it, without waiting for the socket (see writeReply); the
    // reads need the mode anyway, so this costs no extra system call.
    boost::system::error_code error;
    _socket.non_blocking(true, error);
    _nonBlocking = !error;
    readSome();
}

void HttpConnection::readSome() {
    auto self = shared_from_this();
    _socket.async_read_some(boost::asio::buffer(_readBuffer),
                            _strand.wrap([self](const boost::system::error_code& error, std::size_t length) {
                                self->handleRead(error, length);
                            }));
}

void HttpConnection::handleRead(const boost::system::error_code& error, std::size_t length) {
    if (error || _registry->isStopped())
        return;
    const size_t parsed = http_parser_execute(&_parser, &ParserSettings, _readBuffer.data(), length);
    // A parse error leaves the connection without an answer, as does a peer
    // that never completes its request.
    if (_handled || parsed == 0 || HTTP_PARSER_ERRNO(&_parser) != HPE_OK)
        return;
    readSome();
}

HttpConnection& HttpConnection::from(http_parser* parser) {
    return *static_cast<HttpConnection*>(parser->data);
}

int HttpConnection::onMessageBegin(http_parser* parser) {
    HttpConnection& connection = from(parser);
    connection._url.clear();
    connection._headers.clear();
    connection._inHeaderValue = false;
    connection._request =
        std::make_unique<HttpServerRequest>(methodCode(parser), parser->http_major, parser->http_minor);
    return 0;
}

// The parser hands over the URL, a header name or a header value in pieces
// when it spans reads; the pieces are joined.
int HttpConnection::onUrl(http_parser* parser, const char* at, size_t length) {
    from(parser)._url.append(at, length);
    return 0;
}

int HttpConnection::onHeaderField(http_parser* parser, const char* at, size_t length) {
    from(parser).appendHeaderPiece(false, at, length);
    return 0;
}

int HttpConnection::onHeaderValue(http_parser* parser, const char* at, size_t length) {
    from(parser).appendHeaderPiece(true, at, length);
    return 0;
}

void HttpConnection::appendHeaderPiece(bool isValue, const char* at, size_t length) {
    // A name that follows a value begins the next header.
    if (_headers.empty() || (!isValue && _inHeaderValue))
        _headers.emplace_back();
    _inHeaderValue = isValue;
    (isValue ? _headers.back().second : _headers.back().first).append(at, length);
}

int HttpConnection::onBody(http_parser* parser, const char* at, size_t length) {
    HttpConnection& connection = from(parser);
    if (connection._request)
        connection._request->getBody().append(at, length);
    return 0;
}

int HttpConnection::onMessageComplete(http_parser* parser) {
    HttpConnection& connection = from(parser);
    if (connection._request) {
        connection._request->setVersion(parser->http_major, parser->http_minor);
        connection._request->setMethodCode(methodCode(parser));
    }
    connection.handleRequest();
    // One request per connection: whatever follows is not parsed.
    http_parser_pause(parser, 1);
    return 0;
}

void HttpConnection::handleRequest() {
    if (!ZK_CHECK_CONDITION(_server != nullptr, "__server") || !_request)
        return;
    _handled = true;
    RefPtr<MessageWriter> writer(new HttpResponseWriter(shared_from_this()));
    RefPtr<ServerRequest> request(_request.release());
    request->setWriter(writer);
    int refusal = 0;
    if (!LoopbackGuard::allows(_headers, _server->getPort())) {
        logWarning("Refused a request naming another site in its Host or Origin header");
        refusal = 403;
    } else {
        moveHeaders(*request);
        if (!assignUrl(*request))
            refusal = 400;
        else
            refusal = dispatch(request);
    }
    if (refusal != 0) {
        writer->sendError(refusal);
        writer->end();
    }
}

int HttpConnection::dispatch(const RefPtr<ServerRequest>& request) {
    try {
        _server->dispatch(request);
    } catch (const std::exception& error) {
        // An exception must not end the I/O thread (and with it the process).
        logWarning(std::string("Request handling failed: ") + error.what());
        return 500;
    }
    return 0;
}

void HttpConnection::moveHeaders(ServerRequest& request) {
    // In the order received, so that a repeated name keeps its last value.
    std::map<std::string, std::string>& headers = request.getHeaders();
    for (auto& header : _headers)
        headers[std::move(header.first)] = std::move(header.second);
    _headers.clear();
}

bool HttpConnection::assignUrl(ServerRequest& request) {
    // Only a path (origin form) makes a URL of this server.
    if (_url.empty() || _url[0] != '/')
        return false;
    const std::string& base = _server->getBaseUrl();
    std::string text;
    text.reserve(base.size() + _url.size());
    text.append(base).append(_url);
    try {
        request.setUrl(Url(std::move(text)));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void HttpConnection::writeReply() {
    std::lock_guard<std::mutex> lock(_socketLock);
    if (_registry->isStopped())
        return;
    _replyHead = _reply.head();
    _unsent.clear();
    _unsent.push_back(boost::asio::buffer(_replyHead));
    _reply.content.addBuffers(_unsent);
    // Nothing else touches the socket once the request is out, but for
    // close at a stop, which waits for the lock; so the reply goes out at
    // once from this thread as far as the socket takes it, and only a rest
    // is left to the I/O thread. That spares a hand-over to the I/O thread
    // for every reply that fits into the socket's buffer.
    if (_nonBlocking && !sendWithoutWaiting())
        return;
    if (_unsent.empty()) {
        shutDown();
        return;
    }
    auto self = shared_from_this();
    _registry->postUnlessStopped([&] { _strand.post([self] { self->sendRest(); }); });
}

bool HttpConnection::sendWithoutWaiting() {
    while (!_unsent.empty()) {
        boost::system::error_code error;
        const std::size_t sent = _socket.send(_unsent, 0, error);
        if (error == boost::asio::error::would_block || error == boost::asio::error::try_again)
            return true;
        if (error)
            return false;
        consume(sent);
    }
    return true;
}

void HttpConnection::consume(std::size_t length) {
    auto done = _unsent.begin();
    while (done != _unsent.end() && length >= done->size()) {
        length -= done->size();
        ++done;
    }
    _unsent.erase(_unsent.begin(), done);
    if (!_unsent.empty())
        _unsent.front() += length;
}

void HttpConnection::sendRest() {
    auto self = shared_from_this();
    boost::asio::async_write(_socket, _unsent,
                             _strand.wrap([self](const boost::system::error_code& error, std::size_t) {
                                 self->handleWrite(error);
                             }));
}

void HttpConnection::handleWrite(const boost::system::error_code& error) {
    if (!error)
        shutDown();
}

void HttpConnection::shutDown() {
    boost::system::error_code ignored;
    _socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
}

void HttpConnection::close() {
    std::lock_guard<std::mutex> lock(_socketLock);
    boost::system::error_code ignored;
    _socket.close(ignored);
}

} // namespace ZK
