/*
 * The body or an error status is buffered, and exactly one of them reaches the sink the first time
 * end runs, whether it is called directly or from the destructor.
 */
#include <ZKFramework/Core/DirectResponseWriter.h>

DirectResponseWriter::DirectResponseWriter(const RefPtr<ZK::DirectResponseSink>& sink) : _sink(sink) {}

DirectResponseWriter::~DirectResponseWriter() {
    end();
}

void DirectResponseWriter::sendError(int status) {
    noteAnswer();
    _status = status;
}

void DirectResponseWriter::write(const std::string& text) {
    noteAnswer();
    _body += text;
}

bool DirectResponseWriter::isOpen() {
    return _sink.isValid();
}

void DirectResponseWriter::end() {
    if (!_sink.isValid() || _sent)
        return;
    noteAnswer();
    _sent = true;
    // A recorded error takes precedence, so any body written before it never reaches the sink.
    if (_status != 0) {
        _sink->onError(_status);
    } else {
        _sink->onResponse(_body);
        _body.clear();
    }
}

void DirectResponseWriter::getTransport(ZK::TransportInfo& info) {
    info.flag = false;
    info.name = "direct";
}

void DirectResponseWriter::setContentType(const std::string& type) {
    if (_sink.isValid())
        _sink->onContentType(type);
}
