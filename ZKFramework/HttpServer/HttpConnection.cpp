#include <ZKFramework/HttpServer/HttpConnection.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/HttpServer/HttpConnectionRegistry.h>
#include <ZKFramework/HttpServer/HttpResponseWriter.h>
#include <ZKFramework/HttpServer/HttpServer.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Platform/SocketIo.h>
#include <ZKFramework/Transport/WarningThrottle.h>

#include <algorithm>
#include <exception>

namespace ZK {

namespace {

LoggingComponent* requestLog() {
    return Logger::getInstance().getComponent("SrvReq");
}

// Any web page can make the browser send requests with a foreign Host or
// Origin: the warning about them must not flood the log.
void warnForeignSite() {
    static WarningThrottle throttle(std::chrono::milliseconds(250));
    std::size_t leftOut = 0;
    if (!throttle.admit(leftOut))
        return;
    const char* const text = "Refused a request naming another site in its Host or Origin header";
    if (leftOut == 0)
        requestLog()->warning(text);
    else
        requestLog()->warning(text, " (and ", leftOut, " more since the last warning)");
}

const char ContinueLine[] = "HTTP/1.1 100 Continue\r\n\r\n";

} // namespace

HttpConnection::HttpConnection(const std::shared_ptr<boost::asio::io_service>& ioService, HttpServer* server,
                               const std::shared_ptr<HttpConnectionRegistry>& registry,
                               const std::shared_ptr<HandlerGate>& gate, const HttpLimits& limits,
                               const std::shared_ptr<const HttpSecurityHeaders>& headers, int descriptor,
                               const boost::asio::ip::tcp& protocol)
    : _ioService(ioService), _registry(registry), _gate(gate), _limits(limits), _headers(headers),
      _strand(*ioService), _socket(*ioService, descriptor, protocol), _timer(*ioService), _server(server),
      _parser(limits.maxHeadBytes, limits.maxBodyBytes) {}

HttpConnection::~HttpConnection() {
    _registry->remove(*this);
}

void HttpConnection::start() {
    // A client has mostly sent its whole request by the time it is accepted:
    // it is read at once, and only one that is not complete yet costs a
    // timer and a wait.
    std::size_t received = 0;
    switch (Platform::receiveWithoutWaiting(_socket.descriptor(), _readBuffer.data(), _readBuffer.size(),
                                            received)) {
    case Platform::ReceiveProgress::Received:
        if (!takeInput(received))
            return;
        break;
    case Platform::ReceiveProgress::WouldBlock:
        break;
    case Platform::ReceiveProgress::Closed:
    case Platform::ReceiveProgress::Failed:
        return;
    }
    if (!_headAccepted)
        closeAfter(_limits.headTimeout);
    readSome();
}

void HttpConnection::refuse(int status) {
    refuseRequest(status);
}

void HttpConnection::readSome() {
    {
        std::lock_guard<std::mutex> lock(_socketLock);
        if (!_socket.attach())
            return;
    }
    auto self = shared_from_this();
    _socket.attached().async_read_some(
        boost::asio::buffer(_readBuffer),
        _strand.wrap([self](const boost::system::error_code& error, std::size_t length) {
            self->handleRead(error, length);
        }));
}

void HttpConnection::handleRead(const boost::system::error_code& error, std::size_t length) {
    HandlerGate::Pass pass = _gate->enter();
    if (!error && pass && takeInput(length))
        readSome();
}

bool HttpConnection::takeInput(std::size_t length) {
    std::size_t offset = 0;
    while (offset < length) {
        std::size_t consumed = 0;
        switch (_parser.parse(_readBuffer.data() + offset, length - offset, consumed)) {
        case HttpRequestParser::Progress::NeedMore:
            offset += consumed;
            break;
        case HttpRequestParser::Progress::HeadComplete:
            offset += consumed;
            if (!acceptHead())
                return false;
            break;
        case HttpRequestParser::Progress::RequestComplete:
            // One request per connection: whatever follows is not read.
            _timer.cancel();
            handleRequest();
            return false;
        case HttpRequestParser::Progress::Malformed:
        case HttpRequestParser::Progress::TooLarge:
            refuseRequest(400);
            return false;
        }
    }
    if (_headAccepted && _parser.bodyBytes() >= _nextBodyMark) {
        closeAfter(_limits.bodyTimeout);
        _nextBodyMark = _parser.bodyBytes() + HttpLimits::BodyProgressBytes;
    }
    return true;
}

bool HttpConnection::acceptHead() {
    const int refusal = _parser.headRefusal(_server->getPort());
    if (refusal != 0) {
        if (refusal == 403)
            warnForeignSite();
        refuseRequest(refusal);
        return false;
    }
    if (_parser.expectsContinue()) {
        // A fresh socket takes these few bytes at once; a client that does
        // not get them sends its body after a wait of its own.
        std::lock_guard<std::mutex> lock(_socketLock);
        const Platform::SendPiece line{ContinueLine, sizeof ContinueLine - 1};
        std::size_t sent = 0;
        Platform::sendWithoutWaiting(_socket.descriptor(), &line, 1, sent);
    }
    // The body timer starts once the body is awaited (a request without one
    // is complete at once and needs none).
    _headAccepted = true;
    return true;
}

void HttpConnection::handleRequest() {
    // "__server" is the system's fixed assertion text.
    if (!ZK_CHECK_CONDITION(_server != nullptr, "__server"))
        return;
    std::unique_ptr<HttpServerRequest> parsed = _parser.takeRequest(_server->getBaseUrl());
    if (!parsed) {
        refuseRequest(400);
        return;
    }
    // HEAD is answered with the head of the GET answer.
    const bool headOnly = _parser.isHead();
    if (headOnly)
        parsed->setMethodCode(MethodCodes::Get);
    RefPtr<ServerRequest> request(parsed.release());
    RefPtr<MessageWriter> writer(new HttpResponseWriter(shared_from_this(), headOnly));
    request->setWriter(writer);
    if (dispatch(request))
        return;
    // The listener threw. It may have handed the writer to a job that is
    // writing into it now: answer 500 only when nobody else holds the writer
    // (then nobody can reach it any more either); otherwise its holder
    // answers.
    if (request.useCount() == 1)
        request->setWriter(RefPtr<MessageWriter>());
    if (writer.useCount() == 1) {
        writer->sendError(500);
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

void HttpConnection::refuseRequest(int status) {
    _lingerAfterReply = true;
    writeReply(HttpReply::stock(status));
}

void HttpConnection::writeReply(HttpReply reply) {
    std::lock_guard<std::mutex> lock(_socketLock);
    if (_registry->isStopped())
        return;
    _sender.prepare(std::move(reply), *_headers);
    // Nothing else touches the socket once the request is out, but for
    // close, which waits for the lock; so the reply goes out at once from
    // this thread as far as the socket takes it, and only a rest is left to
    // the I/O thread. That spares a hand-over to the I/O thread for every
    // reply that fits into the socket's buffer.
    const HttpReplySender::Progress progress = _sender.sendWhatFits(_socket.descriptor(), resumer());
    if (progress == HttpReplySender::Progress::Failed)
        return;
    // The stream calls back when it has bytes.
    if (progress == HttpReplySender::Progress::Waiting) {
        auto self = shared_from_this();
        _registry->postUnlessStopped([&] { _strand.post([self] { self->watchReplyOnce(); }); });
        return;
    }
    if (progress == HttpReplySender::Progress::Done && !_lingerAfterReply) {
        _sender.releaseFile();
        _socket.shutDownAndClose();
        return;
    }
    auto self = shared_from_this();
    _registry->postUnlessStopped([&] { _strand.post([self] { self->sendRest(); }); });
}

void HttpConnection::sendRest() {
    std::unique_lock<std::mutex> lock(_socketLock);
    if (_registry->isStopped())
        return;
    switch (_sender.sendWhatFits(_socket.descriptor(), resumer())) {
    case HttpReplySender::Progress::Failed:
        return;
    case HttpReplySender::Progress::Waiting:
        watchReplyOnce();
        return;
    case HttpReplySender::Progress::Blocked:
        waitUntilWritable();
        return;
    case HttpReplySender::Progress::Yielded: {
        auto self = shared_from_this();
        _strand.post([self] { self->sendRest(); });
        return;
    }
    case HttpReplySender::Progress::Done:
        break;
    }
    lock.unlock();
    finishReply();
}

std::function<void()> HttpConnection::resumer() {
    // It keeps the connection while it waits, as a write wait does: the
    // stream calls it (or drops it when stopped) once it has bytes or fails.
    auto self = shared_from_this();
    return [self] {
        self->_registry->postUnlessStopped([&] { self->_strand.post([self] { self->sendRest(); }); });
    };
}

void HttpConnection::watchReplyOnce() {
    if (_replyWatched)
        return;
    _replyWatched = true;
    _replyProgressAt = std::chrono::steady_clock::now();
    watchReply();
}

void HttpConnection::waitUntilWritable() {
    if (!_socket.attach())
        return;
    watchReplyOnce();
    auto self = shared_from_this();
    _socket.attached().async_wait(boost::asio::ip::tcp::socket::wait_write,
                                  _strand.wrap([self](const boost::system::error_code& error) {
                                      if (!error)
                                          self->sendRest();
                                  }));
}

void HttpConnection::finishReply() {
    _timer.cancel();
    std::unique_lock<std::mutex> lock(_socketLock);
    _sender.releaseFile();
    if (!_lingerAfterReply) {
        _socket.shutDownAndClose();
        return;
    }
    _socket.shutDownSending();
    lock.unlock();
    closeAfter(_limits.lingerTime);
    dropUntilClosed();
}

void HttpConnection::dropUntilClosed() {
    {
        std::lock_guard<std::mutex> lock(_socketLock);
        if (!_socket.attach())
            return;
    }
    auto self = shared_from_this();
    _socket.attached().async_read_some(
        boost::asio::buffer(_readBuffer),
        _strand.wrap([self](const boost::system::error_code& error, std::size_t) {
            if (error)
                self->_timer.cancel();
            else
                self->dropUntilClosed();
        }));
}

void HttpConnection::closeAfter(std::chrono::milliseconds time) {
    startTimer(time, &HttpConnection::handleTimeout);
}

void HttpConnection::watchReply() {
    startTimer(std::max(std::chrono::milliseconds(1), _limits.writeTimeout / 4),
               &HttpConnection::checkReplyProgress);
}

void HttpConnection::startTimer(std::chrono::milliseconds time, void (HttpConnection::*onExpiry)()) {
    _timer.expires_after(time);
    std::weak_ptr<HttpConnection> weak = shared_from_this();
    // The timer does not keep the connection: one that is released goes
    // with its timer.
    _timer.async_wait(_strand.wrap([weak, onExpiry](const boost::system::error_code& error) {
        if (error)
            return;
        if (std::shared_ptr<HttpConnection> self = weak.lock())
            ((*self).*onExpiry)();
    }));
}

void HttpConnection::checkReplyProgress() {
    // Progress is what the client took, as the kernel counts it: the socket
    // becomes writable again only once a good part of its buffer has gone,
    // which for a slow reader takes longer than the timeout.
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(_socketLock);
        std::uint64_t taken = 0;
        if (_socket.descriptor() >= 0 && Platform::bytesTakenByPeer(_socket.descriptor(), taken) &&
            taken > _replyTaken) {
            _replyTaken = taken;
            _replyProgressAt = now;
        }
    }
    if (now - _replyProgressAt >= _limits.writeTimeout) {
        close();
        return;
    }
    watchReply();
}

void HttpConnection::handleTimeout() {
    // A timer started again after it expired, but before this ran.
    if (_timer.expiry() > std::chrono::steady_clock::now())
        return;
    close();
}

void HttpConnection::close() {
    std::lock_guard<std::mutex> lock(_socketLock);
    _socket.close();
}

} // namespace ZK
