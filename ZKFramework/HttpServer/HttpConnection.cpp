#include "HttpServer/HttpConnection.h"

#include "Assert.h"
#include "Core/MethodCodes.h"
#include "HttpServer/HttpConnectionRegistry.h"
#include "HttpServer/HttpResponseWriter.h"
#include "HttpServer/HttpServer.h"
#include "Transport/WarningThrottle.h"
#include "Logging/Logger.h"
#include "Platform/FileSender.h"
#include "Platform/SocketIo.h"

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

// At most this much of a file goes out in one turn of a thread, so that one
// fast reader does not hold up the other connections.
const std::uint64_t FileBytesPerTurn = 1024 * 1024;

// A file up to this size is read into memory and leaves with the head in
// one send; larger ones are streamed from disk.
const std::uint64_t InlineFileBytes = 16 * 1024;

} // namespace

HttpConnection::HttpConnection(const std::shared_ptr<boost::asio::io_service>& ioService, HttpServer* server,
                               const std::shared_ptr<HttpConnectionRegistry>& registry,
                               const std::shared_ptr<HandlerGate>& gate, const HttpLimits& limits,
                               int descriptor, const boost::asio::ip::tcp& protocol)
    : _ioService(ioService), _registry(registry), _gate(gate), _limits(limits), _strand(*ioService),
      _descriptor(descriptor), _protocol(protocol), _socket(*ioService), _timer(*ioService), _server(server),
      _parser(limits.maxHeadBytes, limits.maxBodyBytes) {}

HttpConnection::~HttpConnection() {
    if (!_attached && _descriptor >= 0)
        Platform::closeSocket(_descriptor);
    _registry->remove(*this);
}

bool HttpConnection::attach() {
    if (_attached)
        return _descriptor >= 0;
    if (_descriptor < 0)
        return false;
    boost::system::error_code error;
    _socket.assign(_protocol, _descriptor, error);
    if (error) {
        Platform::closeSocket(_descriptor);
        _descriptor = -1;
        return false;
    }
    _attached = true;
    return true;
}

void HttpConnection::start() {
    // A client has mostly sent its whole request by the time it is accepted:
    // it is read at once, and only one that is not complete yet costs a
    // timer and a wait.
    std::size_t received = 0;
    switch (Platform::receiveWithoutWaiting(_descriptor, _readBuffer.data(), _readBuffer.size(), received)) {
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
        if (!attach())
            return;
    }
    auto self = shared_from_this();
    _socket.async_read_some(boost::asio::buffer(_readBuffer),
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
        Platform::sendWithoutWaiting(_descriptor, &line, 1, sent);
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
    _reply = std::move(reply);
    if (_reply.file && (_reply.headOnly || _reply.file->size() == 0))
        _reply.file.reset();
    if (_reply.file && _reply.file->size() <= InlineFileBytes)
        readFileInline();
    _fileOffset = 0;
    _replyHead = _reply.head();
    _unsent.clear();
    _unsent.push_back(boost::asio::buffer(_replyHead));
    if (!_reply.headOnly) {
        _reply.content.addBuffers(_unsent);
        if (!_inlineFile.empty())
            _unsent.push_back(boost::asio::buffer(_inlineFile));
    }
    // Nothing else touches the socket once the request is out, but for
    // close, which waits for the lock; so the reply goes out at once from
    // this thread as far as the socket takes it, and only a rest is left to
    // the I/O thread. That spares a hand-over to the I/O thread for every
    // reply that fits into the socket's buffer.
    const SendState state = sendWhatFits();
    if (state == SendState::Failed)
        return;
    if (state == SendState::Done && !_lingerAfterReply) {
        _reply.file.reset();
        closeNow();
        return;
    }
    auto self = shared_from_this();
    _registry->postUnlessStopped([&] { _strand.post([self] { self->sendRest(); }); });
}

void HttpConnection::readFileInline() {
    const std::size_t size = static_cast<std::size_t>(_reply.file->size());
    _inlineFile.resize(size);
    if (_reply.file->read(0, &_inlineFile[0], size) == size) {
        _reply.file.reset();
        return;
    }
    // The file shrank since it was opened: nothing is sent yet, so the
    // client learns it failed instead of getting less than announced.
    _inlineFile.clear();
    const bool headOnly = _reply.headOnly;
    _reply = HttpReply::stock(500);
    _reply.headOnly = headOnly;
}

HttpConnection::SendState HttpConnection::sendWhatFits() {
    if (!sendBuffers())
        return SendState::Failed;
    if (!_unsent.empty())
        return SendState::Blocked;
    std::uint64_t turn = 0;
    while (_reply.file && _fileOffset < _reply.file->size()) {
        if (turn >= FileBytesPerTurn)
            return SendState::Yielded;
        const std::uint64_t count = std::min(_reply.file->size() - _fileOffset, FileBytesPerTurn);
        std::size_t sent = 0;
        switch (Platform::sendFileToSocket(_descriptor, *_reply.file, _fileOffset,
                                           static_cast<std::size_t>(count), sent)) {
        case Platform::SendProgress::Sent:
            turn += sent;
            break;
        case Platform::SendProgress::WouldBlock:
            return SendState::Blocked;
        case Platform::SendProgress::Failed:
            // The client went, or the file shrank: the connection is
            // released without sending a shorter answer than announced.
            return SendState::Failed;
        }
    }
    return SendState::Done;
}

bool HttpConnection::sendBuffers() {
    while (!_unsent.empty()) {
        Platform::SendPiece pieces[MaxPiecesPerSend];
        const std::size_t count = std::min(_unsent.size(), MaxPiecesPerSend);
        for (std::size_t i = 0; i < count; ++i)
            pieces[i] = Platform::SendPiece{_unsent[i].data(), _unsent[i].size()};
        std::size_t sent = 0;
        switch (Platform::sendWithoutWaiting(_descriptor, pieces, count, sent)) {
        case Platform::SendProgress::Sent:
            consume(sent);
            break;
        case Platform::SendProgress::WouldBlock:
            return true;
        case Platform::SendProgress::Failed:
            return false;
        }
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
    std::unique_lock<std::mutex> lock(_socketLock);
    if (_registry->isStopped())
        return;
    switch (sendWhatFits()) {
    case SendState::Failed:
        return;
    case SendState::Blocked:
        waitUntilWritable();
        return;
    case SendState::Yielded: {
        auto self = shared_from_this();
        _strand.post([self] { self->sendRest(); });
        return;
    }
    case SendState::Done:
        break;
    }
    lock.unlock();
    finishReply();
}

void HttpConnection::waitUntilWritable() {
    if (!attach())
        return;
    closeAfter(_limits.writeTimeout);
    auto self = shared_from_this();
    _socket.async_wait(boost::asio::ip::tcp::socket::wait_write,
                       _strand.wrap([self](const boost::system::error_code& error) {
                           if (!error)
                               self->sendRest();
                       }));
}

void HttpConnection::finishReply() {
    _timer.cancel();
    _reply.file.reset();
    if (!_lingerAfterReply) {
        std::lock_guard<std::mutex> lock(_socketLock);
        closeNow();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_socketLock);
        if (_descriptor >= 0)
            Platform::shutDownSending(_descriptor);
    }
    closeAfter(_limits.lingerTime);
    dropUntilClosed();
}

void HttpConnection::dropUntilClosed() {
    {
        std::lock_guard<std::mutex> lock(_socketLock);
        if (!attach())
            return;
    }
    auto self = shared_from_this();
    _socket.async_read_some(boost::asio::buffer(_readBuffer),
                            _strand.wrap([self](const boost::system::error_code& error, std::size_t) {
                                if (error)
                                    self->_timer.cancel();
                                else
                                    self->dropUntilClosed();
                            }));
}

void HttpConnection::closeNow() {
    // The socket leaves the I/O service (if it is there) before it is shut
    // down, so that the shutdown does not wake the I/O thread for a
    // connection that is done.
    if (_attached) {
        boost::system::error_code error;
        _socket.release(error);
        if (error)
            return;
    }
    if (_descriptor >= 0)
        Platform::shutDownAndClose(_descriptor);
    _descriptor = -1;
}

void HttpConnection::closeAfter(std::chrono::milliseconds time) {
    _timer.expires_after(time);
    std::weak_ptr<HttpConnection> weak = shared_from_this();
    // The timer does not keep the connection: one that is released goes
    // with its timer.
    _timer.async_wait(_strand.wrap([weak](const boost::system::error_code& error) {
        if (error)
            return;
        if (std::shared_ptr<HttpConnection> self = weak.lock())
            self->handleTimeout();
    }));
}

void HttpConnection::handleTimeout() {
    // A timer started again after it expired, but before this ran.
    if (_timer.expiry() > std::chrono::steady_clock::now())
        return;
    close();
}

void HttpConnection::close() {
    std::lock_guard<std::mutex> lock(_socketLock);
    boost::system::error_code ignored;
    if (_attached)
        _socket.close(ignored);
    else if (_descriptor >= 0)
        Platform::closeSocket(_descriptor);
    _descriptor = -1;
}

} // namespace ZK
