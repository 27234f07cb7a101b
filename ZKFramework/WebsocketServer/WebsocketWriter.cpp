/*
 * Builds the RPC envelopes that the WebSocket writers send, and the params of file replies, as
 * text joined from fixed pieces and escaped strings. write, the error paths and announceFile first
 * call noteAnswer. Each then sends the envelope as a text message when a method is set; without
 * one, write and the error paths send bare text as binary, and announceFile sends nothing.
 * Subclasses supply deliver, which chooses the connection or connections.
 */
#include <ZKFramework/WebsocketServer/WebsocketWriter.h>

#include <ZKFramework/WebsocketServer/WebsocketConnections.h>

namespace ZK {

namespace {

const char Opening[] = " { \"zkf_rpc\" : \"1.0\", \"method\" : \"";
// The two status pieces differ in the blank before the colon as well: the
// clients in the field were written against exactly these bytes.
const char AfterMethodSuccess[] = "\", \"status\" : 0, \"tag\" : \"";
const char AfterMethodError[] = "\", \"status\": 1, \"tag\" : \"";
const char AfterTag[] = "\", \"params\" : [";
const char Closing[] = " ] } ";

// Appends text as the inside of a JSON string: a quotation mark, backslash
// or control character would otherwise end the string or make the whole
// message unreadable.
void appendEscaped(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The unsigned cast keeps bytes from 0x80 up, as in UTF-8, from reading as negative
            // and being escaped; they pass through unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
}

std::string envelope(const std::string& method, const char* statusPiece, const std::string& tag,
                     const std::string& params) {
    std::string message;
    // Reserves for the fixed pieces and the unescaped parts; escapes only lengthen the text, and
    // the string still grows past the reserve when they do.
    message.reserve(sizeof(Opening) + sizeof(AfterMethodSuccess) + sizeof(AfterTag) + sizeof(Closing) +
                    method.size() + tag.size() + params.size());
    message += Opening;
    appendEscaped(message, method);
    message += statusPiece;
    appendEscaped(message, tag);
    message += AfterTag;
    // params goes in unescaped, so it must already be JSON: an answer's text, fileParams' object
    // or null.
    message += params;
    message += Closing;
    return message;
}

} // namespace

WebsocketWriter::WebsocketWriter(std::shared_ptr<WebsocketConnections> connections)
    : _connections(std::move(connections)) {}

bool WebsocketWriter::isOpen() {
    // Closing the registry makes every writer on it report closed at once.
    return _connections && !_connections->isClosed();
}

void WebsocketWriter::getTransport(TransportInfo& info) {
    info.flag = false;
    info.name = "websocket";
}

void WebsocketWriter::write(const std::string& text) {
    if (!_connections)
        return;
    noteAnswer();
    // With no method, the text goes out bare as a binary message, opcode 2.
    if (_method.empty())
        deliver(text, true);
    else
        deliver(successEnvelope(_method, _tag, text), false);
}

void WebsocketWriter::sendError(int code) {
    deliverError("null");
}

void WebsocketWriter::sendErrorWithBody(int status, const std::string& body) {
    // One message answers: the reason goes in its params, where a client
    // matching the tag finds it.
    const bool jsonObject = body.size() >= 2 && body.front() == '{' && body.back() == '}';
    deliverError(jsonObject ? body : "null");
}

void WebsocketWriter::deliverError(const std::string& params) {
    if (!_connections)
        return;
    noteAnswer();
    if (_method.empty())
        deliver("null", true);
    else
        deliver(envelope(_method, AfterMethodError, _tag, params), false);
}

std::string WebsocketWriter::successEnvelope(const std::string& method, const std::string& tag,
                                             const std::string& params) {
    return envelope(method, AfterMethodSuccess, tag, params);
}

std::string WebsocketWriter::errorEnvelope(const std::string& method, const std::string& tag) {
    return envelope(method, AfterMethodError, tag, "null");
}

std::string WebsocketWriter::fileParams(std::uint64_t size, const std::string& contentType,
                                        std::uint32_t fileNumber) {
    std::string params = "{\"size\" : " + std::to_string(size) + ", \"contentType\" : \"";
    appendEscaped(params, contentType);
    // fileParams(10, "text/plain", 3) gives {"size" : 10, "contentType" : "text/plain", "file" :
    // 3}.
    params += "\", \"file\" : " + std::to_string(fileNumber) + "}";
    return params;
}

std::string WebsocketWriter::fileErrorParams(int status, const std::string& reason) {
    std::string params = "{\"status\" : " + std::to_string(status) + ", \"error\" : \"";
    appendEscaped(params, reason);
    params += "\"}";
    return params;
}

bool WebsocketWriter::announceFile(std::uint64_t size, const std::string& contentType,
                                   std::uint32_t fileNumber) {
    // With no method there is no envelope, so noteAnswer is not called and the caller sends the
    // file's bytes bare.
    if (!_connections || _method.empty())
        return false;
    noteAnswer();
    deliver(successEnvelope(_method, _tag, fileParams(size, contentType, fileNumber)), false);
    return true;
}

void WebsocketWriter::refuse(int status, const std::string& reason) {
    // fileErrorParams(404, "gone") gives {"status" : 404, "error" : "gone"}, the reason escaped
    // like any JSON string.
    deliverError(fileErrorParams(status, reason));
}

} // namespace ZK
