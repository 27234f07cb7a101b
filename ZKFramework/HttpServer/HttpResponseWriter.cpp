#include "HttpServer/HttpResponseWriter.h"

#include "HttpServer/HttpConnection.h"

namespace ZK {

HttpResponseWriter::HttpResponseWriter(std::shared_ptr<HttpConnection> connection)
    : _connection(std::move(connection)), _errorSet(false), _contentType("text/html"), _cacheable(false) {}

HttpResponseWriter::~HttpResponseWriter() {
    if (_connection)
        end();
}

void HttpResponseWriter::sendError(int code) {
    if (!_connection)
        return;
    _errorSet = true;
    HttpReply& reply = _connection->reply();
    const bool passedOn = code == 400 || code == 401 || code == 403 || code == 404 || code == 500;
    reply.status = passedOn ? code : 404;
    std::string type = _contentType;
    if (reply.content.empty()) {
        reply.content.assign(HttpReply::stockBody(reply.status));
        type = "text/html";
    }
    reply.headers = {{"Content-Length", std::to_string(reply.content.size())}, {"Content-Type", type}};
}

void HttpResponseWriter::write(const char* data, std::size_t length) {
    if (data && _connection)
        _connection->reply().content.append(data, length);
}

void HttpResponseWriter::write(const std::string& text) {
    if (_connection)
        _connection->reply().content.append(text);
}

bool HttpResponseWriter::isOpen() {
    return static_cast<bool>(_connection);
}

void HttpResponseWriter::end() {
    if (!_connection)
        return;
    if (!_errorSet) {
        HttpReply& reply = _connection->reply();
        reply.status = 200;
        reply.headers.clear();
        reply.headers.reserve(3);
        reply.headers.emplace_back("Content-Length", std::to_string(reply.content.size()));
        reply.headers.emplace_back("Content-Type", _contentType);
        reply.headers.emplace_back("Cache-Control", _cacheable ? "max-age=86400" : "max-age=0");
    }
    _connection->writeReply();
    _connection.reset();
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
