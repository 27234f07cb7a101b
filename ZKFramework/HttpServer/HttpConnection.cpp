#include "HttpServer/HttpConnection.h"

#include "Assert.h"
#include "HttpServer/HttpConnectionRegistry.h"
#include "HttpServer/HttpResponseWriter.h"
#include "HttpServer/HttpServer.h"
#include "Logging/Logger.h"
#include "Transport/LoopbackGuard.h"
#include "Url/Url.h"

#include <boost/asio/write.hpp>

#include <exception>

namespace ZK {

namespace {
LoggingComponent* requestLog() {
    return Logger::getInstance().getComponent("SrvReq");
}
} // namespace

HttpConnection::HttpConnection(const std::shared_ptr<boost::asio::io_service>& ioService, HttpServer* server,
                               const std::shared_ptr<HttpConnectionRegistry>& registry,
                               const std::shared_ptr<HandlerGate>& gate)
    : _ioService(ioService), _registry(registry), _gate(gate), _strand(*ioService), _socket(*ioService),
      _server(server) {}

HttpConnection::~HttpConnection() {
    _registry->remove(*this);
}

void HttpConnection::start() {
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
    HandlerGate::Pass pass = _gate->enter();
    if (error || !pass)
        return;
    std::size_t offset = 0;
    while (offset < length) {
        std::size_t consumed = 0;
        switch (_parser.parse(_readBuffer.data() + offset, length - offset, consumed)) {
        case HttpRequestParser::Progress::NeedMore:
        case HttpRequestParser::Progress::HeadComplete:
            offset += consumed;
            break;
        case HttpRequestParser::Progress::RequestComplete:
            // One request per connection: whatever follows is not read.
            handleRequest();
            return;
        case HttpRequestParser::Progress::Malformed:
            // A parse error leaves the connection without an answer.
            return;
        }
    }
    readSome();
}

void HttpConnection::handleRequest() {
    // "__server" is the system's fixed assertion text.
    if (!ZK_CHECK_CONDITION(_server != nullptr, "__server"))
        return;
    const bool allowed = LoopbackGuard::allows(_parser.headers(), _server->getPort());
    RefPtr<ServerRequest> request(_parser.takeRequest().release());
    RefPtr<MessageWriter> writer(new HttpResponseWriter(shared_from_this()));
    request->setWriter(writer);
    int refusal = 0;
    if (!allowed) {
        requestLog()->warning("Refused a request naming another site in its Host or Origin header");
        refusal = 403;
    } else if (!assignUrl(*request)) {
        refusal = 400;
    } else if (!dispatch(request)) {
        // The listener threw. It may have handed the writer to a job that is
        // writing into it now: answer 500 only when nobody else holds the
        // writer (then nobody can reach it any more either); otherwise its
        // holder answers.
        if (request.useCount() == 1)
            request->setWriter(RefPtr<MessageWriter>());
        if (writer.useCount() == 1)
            refusal = 500;
    }
    if (refusal != 0) {
        writer->sendError(refusal);
        writer->end();
    }
}

bool HttpConnection::dispatch(const RefPtr<ServerRequest>& request) {
    try {
        _server->dispatch(request);
    } catch (const std::exception& error) {
        // An exception must not end the I/O thread (and with it the process).
        requestLog()->warning("Request handling failed: ", error.what());
        return false;
    }
    return true;
}

bool HttpConnection::assignUrl(ServerRequest& request) {
    // Only a path (origin form) makes a URL of this server.
    const std::string& target = _parser.target();
    if (target.empty() || target[0] != '/')
        return false;
    const std::string& base = _server->getBaseUrl();
    std::string text;
    text.reserve(base.size() + target.size());
    text.append(base).append(target);
    try {
        request.setUrl(Url(std::move(text)));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void HttpConnection::writeReply(HttpReply reply) {
    std::lock_guard<std::mutex> lock(_socketLock);
    if (_registry->isStopped())
        return;
    _reply = std::move(reply);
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
