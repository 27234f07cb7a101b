#include "PipeServer/Win32NamedPipeMsgWriter.h"

#include "PipeServer/Win32NamedPipeService.h"

namespace ZK {

Win32NamedPipeMsgWriter::Win32NamedPipeMsgWriter(const std::shared_ptr<Win32NamedPipeService>& service,
                                                 PipeInstance* instance)
    : _service(service), _instance(instance), _connection(instance->connection) {}

Win32NamedPipeMsgWriter::~Win32NamedPipeMsgWriter() {
    if (_sent)
        return;
    try {
        end();
    } catch (const std::exception&) {
        // Already logged by the service, and the client told with a 500.
    }
}

void Win32NamedPipeMsgWriter::sendError(int code) {
    _errorCode = code;
}

void Win32NamedPipeMsgWriter::write(const std::string& text) {
    _body += text;
}

bool Win32NamedPipeMsgWriter::isOpen() {
    std::shared_ptr<Win32NamedPipeService> service = _service.lock();
    return service && service->IsAwaitingReply(*_instance, _connection);
}

void Win32NamedPipeMsgWriter::end() {
    if (_sent)
        return;
    _sent = true;
    if (std::shared_ptr<Win32NamedPipeService> service = _service.lock())
        service->SendServerReply(_body, *_instance, _errorCode, _connection);
}

void Win32NamedPipeMsgWriter::getTransport(TransportInfo& info) {
    info.flag = false;
    info.name = "pipe";
}

} // namespace ZK
