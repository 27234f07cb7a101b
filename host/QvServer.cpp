#include "QvServer.h"

#include "QvMain.h"
#include "resources/FileContentResource.h"
#include "resources/FilesResource.h"
#include "resources/JobsResource.h"
#include "resources/VolumesResource.h"
#include <ZKFramework/AppServer/EventOutlet.h>
#include <ZKFramework/Files/SpecialFolders.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Url/Url.h>

#include <chrono>

namespace {

const QvOptions& options() {
    return QvMain::getSharedInstance().getOptions();
}

// Beside the IPC socket; a server made without the shell's options keeps
// nothing.
std::string clientStatePath() {
    return options().pipePath.empty() ? std::string() : ClientState::pathBeside(options().pipePath);
}

ClientState earlierClientState() {
    ClientState state;
    std::string reason;
    const std::string path = clientStatePath();
    if (!path.empty() && !state.load(path, reason) && !reason.empty())
        ZK::Logger::getInstance().getComponent("AppSvr")->warning("Not reusing the saved client state: ",
                                                                  reason);
    return state;
}

std::uint16_t choosePort(std::uint16_t commandLine, std::uint16_t host, std::uint16_t earlier) {
    if (commandLine != 0)
        return commandLine;
    if (host != 0)
        return host;
    return loopbackPortIsFree(earlier) ? earlier : 0;
}

} // namespace

QvServer::QvServer(std::uint16_t httpPort, std::uint16_t wsPort, const char* name)
    : QvServer(earlierClientState(), httpPort, wsPort, name) {}

QvServer::QvServer(const ClientState& earlier, std::uint16_t httpPort, std::uint16_t wsPort, const char* name)
    : WebAppServer(choosePort(options().httpPort, httpPort, earlier.httpPort),
                   choosePort(options().wsPort, wsPort, earlier.wsPort)),
      _displayName(name ? name : ""), _contentRoot(options().contentRoot), _token(tokenFor(earlier)) {}

// A page left open reconnects to the ports it knows. When this run serves
// others, someone else may hold the old ones by now, and the page would
// hand them what it sends: a new token makes whatever it sends there
// worthless, and tells the page that its server moved.
std::string QvServer::tokenFor(const ClientState& earlier) const {
    const bool samePorts =
        earlier.httpPort != 0 && getHttpPort() == earlier.httpPort && getWebsocketPort() == earlier.wsPort;
    return samePorts ? earlier.token : std::string();
}

QvServer::~QvServer() {
    // No event may be raised and no request arrive while the server is half
    // destroyed.
    stopHostWork();
    // A cancelled copy's thread may send one more event before it sees the
    // cancel: from here on events go nowhere, not into a server half gone.
    getEventOutlet()->detach();
    stopTransports();
}

int QvServer::init() {
    const int result = WebAppServer::init();
    if (result != 0)
        return result;
    if (!_token.isValid())
        ZK::Logger::getInstance().getComponent("AppSvr")->critical(
            "No access token could be made: the host's resources refuse every HTTP request");
    setAccessKey(_token.text(), TokenHeader);
    _token.setProofs(getRequestProofs(), TokenHeader);
    RefPtr<ServerResourceHandlerBase> files(new FilesResource(_token, getFileWork(), getEventOutlet()));
    files->addHandler(RefPtr<ServerResourceHandlerBase>(new FileContentResource(getFileWork())));
    addHandler(files);
    _volumes = RefPtr<VolumesResource>(new VolumesResource(_token, getFileWork(), getEventOutlet()));
    addHandler(_volumes);
    _jobs = RefPtr<JobsResource>(new JobsResource(_token, getFileWork(), getEventOutlet()));
    addHandler(_jobs);
    return 0;
}

int QvServer::stop() {
    stopHostWork();
    return WebAppServer::stop();
}

void QvServer::stopHostWork() {
    if (_volumes.isValid())
        _volumes->stopWatching();
    if (_jobs.isValid() && !_jobs->abortAll())
        ZK::Logger::getInstance().getComponent("AppSvr")->warning("Copy jobs were still running at shutdown");
}

void QvServer::enableTransportsFromOptions() {
    const QvOptions& settings = options();
    setHttpEnabled(settings.http);
    setWebsocketEnabled(settings.websocket);
    setPipeEnabled(settings.pipe);
    setPipeName(settings.pipePath);
    setSendPacing(std::chrono::milliseconds(settings.stallTimeoutMs), settings.wsQueueMark);
}

void QvServer::rememberClientState() {
    ClientState state;
    state.token = _token.text();
    state.httpPort = getHttpPort();
    state.wsPort = getWebsocketPort();
    std::string reason;
    const std::string path = clientStatePath();
    if (!path.empty() && !state.save(path, reason))
        ZK::Logger::getInstance().getComponent("AppSvr")->warning(
            "The client state could not be saved (pages will not reconnect after a restart): ", reason);
}

int QvServer::start() {
    if (options().help)
        return 0;
    enableTransportsFromOptions();
    init();
    const int result = WebAppServer::start();
    if (result == 0 && _volumes.isValid())
        _volumes->startWatching();
    if (result == 0 && getHttpPort() != 0) {
        rememberClientState();
        std::string url;
        getClientUrl(url);
        appendClientParameters(url);
        // The web client opens the user's home folder first.
        std::string home, encodedHome;
        if (ZK::GetUserProfileFolder(home)) {
            ZK::Url::encodeUrl(home, encodedHome);
            url += "&path=" + encodedHome;
        }
        // In the fragment, which a browser never sends to a server: the page
        // takes it from there and proves it holds it instead.
        url += "#token=" + _token.text();
        ZK::Logger::getInstance().getComponent("AppSvr")->info("Client URL: ", url);
    }
    return result;
}
