/*
 * Collects the answer to one request into an HttpReply and hands it to the connection once, at end
 * or in the destructor. The body is either written content, a file taken by sendFileOfAtMost or a
 * stream taken by sendDownload; each handover is declined once another body or an error is set.
 * sendError drops any file or stream and fixes status and headers at once, so end leaves them
 * alone. end works out the headers otherwise, then gives up the connection, after which every call
 * does nothing.
 */
#include <ZKFramework/HttpServer/HttpResponseWriter.h>

#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/HttpServer/HttpConnection.h>

#include <limits>

namespace ZK {

HttpResponseWriter::HttpResponseWriter(std::shared_ptr<HttpConnection> connection, bool headOnly)
    : _connection(std::move(connection)), _errorSet(false), _contentType("text/html"), _cacheable(false) {
    _reply.headOnly = headOnly;
}

// A handler that never calls end still has its reply sent when the writer goes.
HttpResponseWriter::~HttpResponseWriter() {
    if (_connection)
        end();
}

void HttpResponseWriter::sendError(int code) {
    if (!_connection)
        return;
    noteAnswer();
    _errorSet = true;
    // The error page replaces a handed-over body; the stream is stopped before it is let go.
    _reply.file.reset();
    if (_reply.stream) {
        _reply.stream->stop();
        _reply.stream.reset();
    }
    _reply.status = answeredErrorStatus(code);
    std::string type = _contentType;
    // Content written before the error stays as the body under the writer's type; only an empty
    // body gets the stock page, always as text/html.
    if (_reply.content.empty()) {
        _reply.content.assign(HttpReply::stockBody(_reply.status));
        type = "text/html";
    }
    // Content-Length counts only what is written by now.
    _reply.headers = {{"Content-Length", std::to_string(_reply.content.size())}, {"Content-Type", type}};
}

void HttpResponseWriter::write(const char* data, std::size_t length) {
    if (data && _connection && !_reply.file && !_reply.stream) {
        noteAnswer();
        _reply.content.append(data, length);
    }
}

void HttpResponseWriter::write(const std::string& text) {
    if (_connection && !_reply.file && !_reply.stream) {
        noteAnswer();
        _reply.content.append(text);
    }
}

bool HttpResponseWriter::sendFile(const std::string& path) {
    return sendFileOfAtMost(path, std::numeric_limits<std::uint64_t>::max()) == Handover::Taken;
}

FileSendingWriter::Handover HttpResponseWriter::sendFileOfAtMost(const std::string& path,
                                                                 std::uint64_t maxBytes) {
    // The file must be the whole body, so any written content or error declines it.
    if (!_connection || _errorSet || _reply.file || !_reply.content.empty())
        return Handover::Declined;
    auto file = std::make_shared<Platform::ReadOnlyFile>(path);
    if (!file->isOpen())
        return Handover::Declined;
    // On TooLarge the opened file is dropped and the writer stays as it was, so the caller may
    // still write or send an error.
    if (file->size() > maxBytes)
        return Handover::TooLarge;
    _reply.file = std::move(file);
    noteAnswer();
    return Handover::Taken;
}

FileSendingWriter::Handover HttpResponseWriter::sendDownload(std::shared_ptr<StreamedContent> content,
                                                             const Download& download) {
    if (!_connection || _errorSet || _reply.file || _reply.stream || !_reply.content.empty())
        return Handover::Declined;
    _reply.stream = std::move(content);
    _download = std::make_unique<Download>(download);
    return Handover::Taken;
}

bool HttpResponseWriter::isOpen() {
    return static_cast<bool>(_connection);
}

void HttpResponseWriter::end() {
    if (!_connection)
        return;
    noteAnswer();
    if (!_errorSet) {
        _reply.status = 200;
        _reply.headers.clear();
        _reply.headers.reserve(3);
        const std::uint64_t fileSize = _reply.file     ? _reply.file->size()
                                       : _reply.stream ? _reply.stream->size()
                                                       : 0;
        // Since writes are ignored once a file or stream is held, this is either the written
        // content's size or the file's or stream's.
        _reply.headers.emplace_back("Content-Length", std::to_string(_reply.content.size() + fileSize));
        _reply.headers.emplace_back("Content-Type", _contentType);
        _reply.headers.emplace_back("Cache-Control", _cacheable ? "max-age=86400" : "max-age=0");
        if (_download && _reply.stream) {
            _reply.headers.emplace_back("Accept-Ranges", "bytes");
            _reply.headers.emplace_back("Content-Disposition", _download->disposition);
            if (_download->ranged) {
                _reply.status = 206;
                // For example first 100, length 50, size 1000 gives "bytes 100-149/1000".
                _reply.headers.emplace_back("Content-Range",
                                            "bytes " + std::to_string(_download->first) + "-" +
                                                std::to_string(_download->first + _download->length - 1) +
                                                "/" + std::to_string(_download->size));
            }
        }
    }
    // Moving the pointer out first makes isOpen false and every later call, the destructor
    // included, a no-op.
    std::shared_ptr<HttpConnection> connection = std::move(_connection);
    connection->writeReply(std::move(_reply));
}

void HttpResponseWriter::getTransport(TransportInfo& info) {
    info.flag = false;
    info.name = "http";
}

void HttpResponseWriter::setContentType(const std::string& type) {
    _contentType = type;
}

void HttpResponseWriter::setCacheable(bool cacheable) {
    _cacheable = cacheable;
}

} // namespace ZK
