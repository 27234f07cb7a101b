#include "HostServer.h"

namespace {

const char* const kServerName = "Quorvane Server";
const std::uint32_t kHostSetting = 3600000;

} // namespace

HostServer::~HostServer() = default;

void HostServer::start() {
    if (_server)
        return;
    _server = std::make_unique<QvServer>(0, 0, kServerName);
    _server->setHttpEnabled(false);
    _server->setWebsocketEnabled(false);
    _server->hostSetting(kHostSetting);
    _server->start();
}
