#include "HttpServer/HttpConnection.h"

#include "Assert.h"
#include "HttpServer/HttpConnectionRegistry.h"
#include "HttpServer/HttpResponseWriter.h"
#include "HttpServer/HttpServer.h"
#include "HttpServer/HttpServerRequest.h"
#include "HttpServer/LoopbackGuard.h"
#include "Logging/Logger.h"
#include "Transport/MethodCodes.h"
#include "Url/Url.h"

#include <boost/asio/write.hpp>

#include <exception>
#include <sstream>

namespace ZK {

namespace {
int methodCode(const http_parser* parser) {
    return MethodCodes::codeOf(http_method_str(static_cast<http_method>(parser->method)));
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
    _registry->remove(this);
}

void HttpConnection::start() {
    _parser = std::make_unique<http_parser>();
    http_parser_init(_parser.get(), HTTP_REQUEST);
    _parser->data = this;
    _handled = false;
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
    const size_t parsed = http_parser_execute(_parser.get(), &ParserSettings, _readBuffer.data(), length);
    // A parse error leaves the connection without an answer, as does a peer
    // that never completes its request.
    if (_handled || parsed == 0 || HTTP_PARSER_ERRNO(_parser.get()) != HPE_OK)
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
        for (const auto& header : connection._headers)
            connection._request->getHeaders()[header.first] = header.second;
    }
    connection.handleRequest();
    // One request per connection: whatever follows is not parsed.
    http_parser_pause(parser, 1);
    return 0;
}

void HttpConnection::handleRequest() {
    if (!ZK_VERIFY(_server != nullptr) || !_request)
        return;
    _handled = true;
    RefPtr<MessageWriter> writer(new HttpResponseWriter(shared_from_this()));
    RefPtr<ServerRequest> request(_request.release());
    request->setWriter(writer);
    int refusal = 0;
    if (!LoopbackGuard::allows(_headers, _server->getPort())) {
        logWarning("Refused a request naming another site in its Host or Origin header");
        refusal = 403;
    } else if (!assignUrl(*request)) {
        refusal = 400;
    } else {
        try {
            _server->dispatch(request);
        } catch (const std::exception& error) {
            // An exception must not end the I/O thread (and with it the process).
            logWarning(std::string("Request handling failed: ") + error.what());
            refusal = 500;
        }
    }
    if (refusal != 0) {
        writer->sendError(refusal);
        writer->end();
    }
}

bool HttpConnection::assignUrl(ServerRequest& request) {
    // Only a path (origin form) makes a URL of this server.
    if (_url.empty() || _url[0] != '/')
        return false;
    try {
        request.setUrl(Url(_server->getBaseUrl() + _url));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void HttpConnection::writeReply() {
    auto self = shared_from_this();
    _registry->postUnlessStopped([&] { _strand.post([self] { self->sendReply(); }); });
}

void HttpConnection::sendReply() {
    _replyHead = _reply.head();
    std::vector<boost::asio::const_buffer> buffers{boost::asio::buffer(_replyHead)};
    _reply.content.addBuffers(buffers);
    auto self = shared_from_this();
    boost::asio::async_write(_socket, buffers,
                             _strand.wrap([self](const boost::system::error_code& error, std::size_t) {
                                 self->handleWrite(error);
                             }));
}

void HttpConnection::handleWrite(const boost::system::error_code& error) {
    if (error)
        return;
    boost::system::error_code ignored;
    _socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
}

void HttpConnection::close() {
    boost::system::error_code ignored;
    _socket.close(ignored);
}

} // namespace ZK
