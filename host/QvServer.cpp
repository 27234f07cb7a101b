#include "QvServer.h"

#include "Logging/Logger.h"
#include "QvMain.h"

namespace {

const QvOptions& options() {
    return QvMain::getSharedInstance().getOptions();
}

} // namespace

QvServer::QvServer(std::uint16_t httpPort, std::uint16_t wsPort, const char* name)
    : WebAppServer(options().httpPort ? options().httpPort : httpPort,
                   options().wsPort ? options().wsPort : wsPort),
      _displayName(name ? name : ""), _contentRoot(options().contentRoot) {}

QvServer::~QvServer() {
    // Requests must not reach this server while it is half destroyed.
    stopTransports();
}

void QvServer::enableTransportsFromOptions() {
    const QvOptions& settings = options();
    setHttpEnabled(settings.http);
    setWebsocketEnabled(settings.websocket);
    setPipeEnabled(settings.pipe);
    setPipeName(settings.pipePath);
}

int QvServer::start() {
    if (options().help)
        return 0;
    enableTransportsFromOptions();
    init();
    const int result = WebAppServer::start();
    if (result == 0 && getHttpPort() != 0) {
        std::string url;
        getClientUrl(url);
        appendClientParameters(url);
        ZK::Logger::getInstance().getComponent("AppSvr")->info("Client URL: ", url);
    }
    return result;
}
