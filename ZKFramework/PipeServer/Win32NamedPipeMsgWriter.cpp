/*
 * Buffers one reply body per request and passes it to the service at end. The reply is tagged with
 * the connection number captured at construction, so the service drops it when the slot's client
 * has since changed or left.
 */
#include <ZKFramework/PipeServer/Win32NamedPipeMsgWriter.h>

#include <ZKFramework/PipeServer/IpcHeader.h>
#include <ZKFramework/PipeServer/PipeTexts.h>
#include <ZKFramework/PipeServer/Win32NamedPipeService.h>

#include <stdexcept>

namespace ZK {

Win32NamedPipeMsgWriter::Win32NamedPipeMsgWriter(const std::shared_ptr<Win32NamedPipeService>& service,
                                                 PipeInstance* instance)
    : _service(service), _instance(instance), _connection(instance->connection) {}

Win32NamedPipeMsgWriter::~Win32NamedPipeMsgWriter() {
    if (_sent)
        return;
    // end throws for a refused reply. The service has already queued the 500 by then, so the
    // exception carries nothing the destructor could act on.
    try {
        end();
    } catch (const std::exception&) {
        // Already logged by the service, and the client told with a 500.
    }
}

void Win32NamedPipeMsgWriter::sendError(int code) {
    // Marks the request as answered before the error code is kept, as write and end do too.
    noteAnswer();
    _errorCode = code;
}

void Win32NamedPipeMsgWriter::write(const std::string& text) {
    if (_refused || _sent)
        return;
    noteAnswer();
    // The header counts against the limit. The body may therefore reach kMaxReplySize minus
    // IpcHeader::kSize, and the check runs before appending, so the kept body never passes that
    // bound.
    const std::size_t total = IpcHeader::kSize + _body.size() + text.size();
    if (total <= Win32NamedPipeService::kMaxReplySize) {
        _body += text;
        return;
    }
    _refused = true;
    // Swapping with an empty string frees the buffer's memory, not only its length.
    std::string().swap(_body);
    if (std::shared_ptr<Win32NamedPipeService> service = _service.lock())
        service->RefuseReply(*_instance, total, _connection);
}

bool Win32NamedPipeMsgWriter::isOpen() {
    if (_refused || _sent)
        return false;
    std::shared_ptr<Win32NamedPipeService> service = _service.lock();
    return service && service->IsAwaitingReply(*_instance, _connection);
}

void Win32NamedPipeMsgWriter::end() {
    if (_sent)
        return;
    noteAnswer();
    // _sent is set before the throw, so the destructor finds it and does not call end again.
    _sent = true;
    if (_refused)
        throw std::invalid_argument(PipeText::TooLongToSend);
    if (std::shared_ptr<Win32NamedPipeService> service = _service.lock())
        service->SendServerReply(_body, *_instance, _errorCode, _connection);
}

void Win32NamedPipeMsgWriter::getTransport(TransportInfo& info) {
    info.flag = false;
    info.name = PipeText::TransportName;
}

} // namespace ZK
