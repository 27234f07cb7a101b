/*
 * Wraps one pipe service for the server. The service is made on the first start, given the
 * listener and limits current at that moment, and kept for later stops and starts.
 */
#include <ZKFramework/PipeServer/Win32IPCServer.h>

#include <ZKFramework/PipeServer/PipeTexts.h>
#include <ZKFramework/PipeServer/Win32NamedPipeService.h>

namespace ZK {

Win32IPCServer::Win32IPCServer(const std::string& pipePath) : _pipePath(pipePath) {}

Win32IPCServer::~Win32IPCServer() {
    stop();
}

bool Win32IPCServer::getAddress(ServerAddress& address) {
    address.host = _host;
    address.port = 0;
    address.scheme = PipeText::TransportName;
    return true;
}

bool Win32IPCServer::start() {
    createService();
    if (_service->IsRunning())
        return true;
    return _service->StartServiceThread();
}

void Win32IPCServer::stop() {
    if (_service)
        _service->StopServiceThread();
}

void Win32IPCServer::createService() {
    if (_service)
        return;
    // The listener and limits are copied in only here. A change to them after the first start
    // never reaches the service.
    _service = std::make_shared<Win32NamedPipeService>(_pipePath);
    _service->setListener(getListener());
    _service->setLimits(_limits);
}

} // namespace ZK
