#include "HostServer.h"

#include <ZKFramework/Platform/MessageWindow.h>

namespace {

const char* const kServerName = "Quorvane Server";
const std::uint32_t kHostSetting = 3600000;
const int kStartFailedStatus = 1;

} // namespace

HostServer::~HostServer() = default;

void HostServer::start() {
    if (_server)
        return;
    _server = std::make_unique<QvServer>(0, 0, kServerName);
    _server->setHttpEnabled(false);
    _server->setWebsocketEnabled(false);
    _server->hostSetting(kHostSetting);
    // A server that could not start ends the process with a status that
    // says so (its log says why), instead of running without its ports.
    if (_server->start() != 0)
        ZK::Platform::PostQuitMessage(kStartFailedStatus);
}
