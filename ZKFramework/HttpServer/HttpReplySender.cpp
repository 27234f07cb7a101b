#include <ZKFramework/HttpServer/HttpReplySender.h>

#include <ZKFramework/Platform/FileSender.h>
#include <ZKFramework/Platform/SocketIo.h>

#include <algorithm>

namespace ZK {

namespace {

// At most this much of a file goes out in one turn of a thread, so that one
// fast reader does not hold up the other connections.
const std::uint64_t FileBytesPerTurn = 1024 * 1024;

// A file up to this size is read into memory and leaves with the head in
// one send; larger ones are streamed from disk.
const std::uint64_t InlineFileBytes = 16 * 1024;

} // namespace

void HttpReplySender::prepare(HttpReply reply, const HttpSecurityHeaders& headers) {
    releaseFile();
    _reply = std::move(reply);
    if (_reply.file && (_reply.headOnly || _reply.file->size() == 0))
        _reply.file.reset();
    if (_reply.stream && (_reply.headOnly || _reply.stream->size() == 0)) {
        _reply.stream->stop();
        _reply.stream.reset();
    }
    if (_reply.file && _reply.file->size() <= InlineFileBytes)
        readFileInline();
    // Whatever the reply became.
    headers.addTo(_reply);
    _fileOffset = 0;
    _streamSent = 0;
    _head = _reply.head();
    _unsent.clear();
    _unsent.push_back(boost::asio::buffer(_head));
    if (!_reply.headOnly) {
        _reply.content.addBuffers(_unsent);
        if (!_inlineFile.empty())
            _unsent.push_back(boost::asio::buffer(_inlineFile));
    }
}

void HttpReplySender::readFileInline() {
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

void HttpReplySender::releaseFile() {
    _reply.file.reset();
    if (_reply.stream) {
        _reply.stream->stop();
        _reply.stream.reset();
    }
}

HttpReplySender::Progress HttpReplySender::sendWhatFits(int descriptor, const std::function<void()>& resume) {
    if (!sendBuffers(descriptor))
        return Progress::Failed;
    if (!_unsent.empty())
        return Progress::Blocked;
    if (_reply.stream)
        return sendStream(descriptor, resume);
    std::uint64_t turn = 0;
    while (_reply.file && _fileOffset < _reply.file->size()) {
        if (turn >= FileBytesPerTurn)
            return Progress::Yielded;
        const std::uint64_t count = std::min(_reply.file->size() - _fileOffset, FileBytesPerTurn);
        std::size_t sent = 0;
        switch (Platform::sendFileToSocket(descriptor, *_reply.file, _fileOffset,
                                           static_cast<std::size_t>(count), sent)) {
        case Platform::SendProgress::Sent:
            turn += sent;
            // A short send filled the socket's buffer: asking again now
            // would only be told to wait.
            if (sent < count)
                return Progress::Blocked;
            break;
        case Platform::SendProgress::WouldBlock:
            return Progress::Blocked;
        case Platform::SendProgress::Failed:
            // The client went, or the file shrank: the connection is
            // released without sending a shorter answer than announced.
            return Progress::Failed;
        }
    }
    return Progress::Done;
}

HttpReplySender::Progress HttpReplySender::sendStream(int descriptor, const std::function<void()>& resume) {
    std::uint64_t turn = 0;
    while (_streamSent < _reply.stream->size()) {
        if (turn >= FileBytesPerTurn)
            return Progress::Yielded;
        const char* data = nullptr;
        std::size_t length = 0;
        switch (_reply.stream->ready(data, length, resume)) {
        case StreamedContent::Ready::Later:
            return Progress::Waiting;
        case StreamedContent::Ready::Failed:
            return Progress::Failed;
        case StreamedContent::Ready::Bytes:
            break;
        }
        length =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, _reply.stream->size() - _streamSent));
        const Platform::SendPiece piece{data, length};
        std::size_t sent = 0;
        switch (Platform::sendWithoutWaiting(descriptor, &piece, 1, sent)) {
        case Platform::SendProgress::Sent:
            _reply.stream->taken(sent);
            _streamSent += sent;
            turn += sent;
            if (sent < length)
                return Progress::Blocked;
            break;
        case Platform::SendProgress::WouldBlock:
            return Progress::Blocked;
        case Platform::SendProgress::Failed:
            return Progress::Failed;
        }
    }
    return Progress::Done;
}

bool HttpReplySender::sendBuffers(int descriptor) {
    while (!_unsent.empty()) {
        Platform::SendPiece pieces[MaxPiecesPerSend];
        const std::size_t count = std::min(_unsent.size(), MaxPiecesPerSend);
        for (std::size_t i = 0; i < count; ++i)
            pieces[i] = Platform::SendPiece{_unsent[i].data(), _unsent[i].size()};
        std::size_t sent = 0;
        switch (Platform::sendWithoutWaiting(descriptor, pieces, count, sent)) {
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

void HttpReplySender::consume(std::size_t length) {
    auto done = _unsent.begin();
    while (done != _unsent.end() && length >= done->size()) {
        length -= done->size();
        ++done;
    }
    _unsent.erase(_unsent.begin(), done);
    if (!_unsent.empty())
        _unsent.front() += length;
}

} // namespace ZK
