#include <ZKFramework/AppServer/WebAppServer.h>

#include <ZKFramework/AppServer/AppServerTexts.h>
#include <ZKFramework/AppServer/ContentResource.h>
#include <ZKFramework/AppServer/EventOutlet.h>
#include <ZKFramework/AppServer/HostOptions.h>
#include <ZKFramework/Assert.h>
#include <ZKFramework/Core/AccessKey.h>
#include <ZKFramework/Core/Answer.h>
#include <ZKFramework/Core/BasicServerHandlerPart.h>
#include <ZKFramework/Core/DirectResponseWriter.h>
#include <ZKFramework/Core/DirectServerRequest.h>
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Core/RequestProofs.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/HttpServer/HttpServer.h>
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/PipeServer/Win32IPCServer.h>
#include <ZKFramework/Url/Url.h>
#include <ZKFramework/WebsocketServer/WebsocketServer.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace ZK {

namespace Texts = AppServerTexts;

namespace {

// A handler that holds the request lock longer than this keeps every other
// request waiting: it should have handed its work to a job.
constexpr auto SlowHandler = std::chrono::milliseconds(50);
// Client ids count from here, each run anew.
constexpr std::int64_t FirstWebsocketId = 1000;

// A WebSocket handshake shows the access key: a fresh proof, or the secret
// in its header.
WebsocketServer::HandshakeCheck keyCheck(std::shared_ptr<RequestProofs> proofs, std::string secretHeader) {
    return [proofs, secretHeader](const WebsocketServer::Handshake& handshake) {
        const RequestProofs::Verdict verdict =
            proofs->check("GET", static_cast<std::uint16_t>(handshake.port), handshake.target,
                          handshake.header(RequestProofs::ProofHeader), std::time(nullptr));
        if (verdict == RequestProofs::Verdict::Valid)
            return true;
        return !secretHeader.empty() && proofs->key().isSecret(handshake.header(secretHeader));
    };
}

// What the pages may load and where they may connect: this origin, and the
// WebSocket port under the loopback's names (none without one; a policy
// cannot name an IPv6 address, so a page opened at [::1] gets no WebSocket).
// No other site may frame them.
std::string pagePolicy(std::uint16_t websocketPort) {
    std::string connect = "'self'";
    if (websocketPort != 0) {
        const std::string port = std::to_string(websocketPort);
        for (const char* host : {"localhost", "127.0.0.1"})
            connect.append(" ws://").append(host).append(":").append(port);
    }
    return "default-src 'self'; connect-src " + connect +
           "; img-src 'self' data: blob:; object-src 'none'; base-uri 'none'; form-action 'self'; "
           "frame-ancestors 'none'";
}

} // namespace

WebAppServer::WebAppServer(std::uint16_t httpPort, std::uint16_t wsPort)
    : _httpPort(httpPort), _wsPort(wsPort), _log(Logger::getInstance().getComponent(Texts::LogName)),
      _fileWork("files"), _eventOutlet(std::make_shared<EventOutlet>(*this)), _runId(AccessKey::makeNonce()) {
}

WebAppServer::~WebAppServer() {
    stop();
    _eventOutlet->detach();
    // The WebSocket server may run on the HTTP server's I/O service.
    delete _websocketServer;
    delete _httpServer;
    delete _ipcServer;
    Logger::getInstance().releaseComponent(Texts::LogName);
}

std::uint16_t WebAppServer::onRequest(RefPtr<ServerRequest> request) {
    return handle(request);
}

int WebAppServer::init() {
    _log->info(Texts::Initializing);
    if (_initialized)
        return 1;
    _initialized = true;

    RefPtr<BasicServerHandlerPart> websocket(new BasicServerHandlerPart(Texts::WebsocketResource));
    websocket->_onPost = [this](const RefPtr<ServerRequest>& request) {
        return handOutWebsocketId(request);
    };
    RefPtr<ContentResource> content(new ContentResource(getContentRoot()));
    addOpenHandler(content);
    addOpenHandler(websocket);
    if (!_accessKey && !_openToEveryLocalUser)
        setAccessKey(AccessKey::makeNonce());

    if (_httpEnabled) {
        _httpServer = new HttpServer(false);
        _httpServer->setListener(this);
        _httpServer->setPort(_httpPort);
        if (_stallTimeout.count() > 0) {
            HttpLimits limits;
            limits.writeTimeout = _stallTimeout;
            _httpServer->setLimits(limits);
        }
    }
    if (_websocketEnabled) {
        _websocketServer = new WebsocketServer(false);
        _websocketServer->setPort(_wsPort);
        _websocketServer->setListener(this);
        WebsocketLimits limits = _websocketServer->getLimits();
        if (_stallTimeout.count() > 0)
            limits.stallTimeout = _stallTimeout;
        if (_queueMark > 0)
            limits.queueMark = _queueMark;
        _websocketServer->setLimits(limits);
        // Both transports on the HTTP server's one I/O thread.
        if (_httpServer)
            _websocketServer->setIoService(_httpServer->getIoService());
        setEventWriterSource(_websocketServer);
    }
    if (_pipeEnabled) {
        _ipcServer = new Win32IPCServer(_pipeName);
        _ipcServer->setListener(this);
    }
    return 0;
}

void WebAppServer::useHostOptions(const HostOptions& options) {
    _httpEnabled = options.http;
    _websocketEnabled = options.websocket;
    if (options.httpPort != 0)
        _httpPort = options.httpPort;
    if (options.wsPort != 0)
        _wsPort = options.wsPort;
    _pipeEnabled = options.pipe && !options.pipePath.empty();
    _pipeName = options.pipePath;
}

void WebAppServer::setAccessKey(const std::string& secret, const std::string& secretHeader) {
    _accessKey = std::make_shared<const AccessKey>(secret);
    _requestProofs = std::make_shared<RequestProofs>(_accessKey);
    _accessSecret = secret;
    _secretHeader = secretHeader;
}

void WebAppServer::addOpenHandler(const RefPtr<ServerResourceHandlerBase>& child) {
    if (!child.isValid())
        return;
    {
        Mutex::ScopedLock lock(_lock);
        _openHandlers.insert(child->getName());
    }
    addHandler(child);
}

std::uint16_t WebAppServer::admit(const RefPtr<ServerRequest>& request) {
    if (!_requestProofs || request->getCallerTrust() != ServerRequest::CallerTrust::None)
        return 0;
    if (!request->isPathExhausted()) {
        Mutex::ScopedLock lock(_lock);
        if (_openHandlers.count(request->getSegments()[request->getSegmentIndex()]) != 0)
            return 0;
    }
    switch (_requestProofs->checkAccess(*request, _secretHeader)) {
    case RequestProofs::Access::Allowed:
        request->setCallerTrust(ServerRequest::CallerTrust::TokenShown);
        return 0;
    case RequestProofs::Access::Busy:
        AnswerSlot(request->getWriter())
            .deliver(Answer::error(HandlerStatus::Unavailable, Texts::TooManyProofs));
        return 0;
    case RequestProofs::Access::Refused:
        break;
    }
    return HandlerStatus::Unauthorized;
}

void WebAppServer::answerForgotten(const RefPtr<ServerRequest>& request,
                                   const RefPtr<MessageWriter>& writer) {
    std::string path;
    request->getUrl().getPath(path);
    _log->error(Texts::NotAnswered, path);
    writer->sendError(HandlerStatus::InternalError);
    writer->end();
}

std::uint16_t WebAppServer::handOutWebsocketId(const RefPtr<ServerRequest>& request) {
    std::int64_t id;
    {
        Mutex::ScopedLock lock(_lock);
        id = ++_lastWebsocketId;
    }
    if (request->hasWriter()) {
        _JSON_BUILDER reply;
        reply(Texts::WebsocketIdMember, id);
        reply(Texts::RunMember, _runId);
        std::string challenge;
        if (_accessKey && request->findHeader(RequestProofs::ChallengeHeader, challenge) &&
            AccessKey::isNonce(challenge))
            reply(Texts::ServerProofMember,
                  _accessKey->prove(AccessKey::Kind::Server, request->getUrl().getPort(), "", "", "",
                                    challenge));
        request->getWriter()->writeJson(&reply);
    }
    return 0;
}

bool WebAppServer::handedOut(std::int64_t websocketId) {
    Mutex::ScopedLock lock(_lock);
    return websocketId >= FirstWebsocketId && websocketId <= _lastWebsocketId;
}

int WebAppServer::start() {
    if (!_initialized)
        return 3;
    _fileWork.start();
    _eventOutlet->attach(*this);
    if (!startWebTransports()) {
        // Half a server is worse than none: the page would find another
        // program at the address it was told, or nothing at all.
        _log->critical(Texts::NotStarted);
        WebAppServer::stop();
        _httpPort = 0;
        _wsPort = 0;
        return StartFailed;
    }
    if (_ipcServer) {
        if (_ipcServer->start())
            _log->info(Texts::PipeListening, _ipcServer->getPipePath());
        else
            _log->error(Texts::PipeNotListening, _ipcServer->getPipePath());
    }
    if (_httpServer || _websocketServer)
        _log->info(Texts::StartedOnPorts, _httpPort, Texts::WebPortsSeparator, _wsPort);
    else
        _log->info(Texts::StartedWithoutWebPorts);
    return 0;
}

bool WebAppServer::startWebTransports() {
    const std::uint16_t httpPort = _httpPort;
    _httpPort = 0;
    _wsPort = 0;
    // The WebSocket transport first: the HTTP server's pages name its port
    // in their policy, so it must be known before the first page goes out.
    if (_websocketServer) {
        // Lent again: a restarted HTTP server runs a new service.
        if (_httpServer)
            _websocketServer->setIoService(_httpServer->getIoService());
        // Pages of our own HTTP server may connect, no other site's; none
        // until that server listens.
        _websocketServer->setOriginPort(0);
        if (_accessKey)
            _websocketServer->setHandshakeCheck(keyCheck(_requestProofs, _secretHeader));
        _websocketServer->setAttachCheck([this](std::int64_t websocketId) { return handedOut(websocketId); });
        _websocketServer->start();
        if (!_websocketServer->isListening())
            return false;
        _wsPort = static_cast<std::uint16_t>(_websocketServer->getPort());
    }
    if (_httpServer) {
        _httpServer->setPagePolicy(pagePolicy(_wsPort));
        _httpServer->start();
        if (!_httpServer->isListening()) {
            _log->error(Texts::HttpNotListening, httpPort, " (", _httpServer->listenFailure(), ")");
            return false;
        }
        _httpPort = static_cast<std::uint16_t>(_httpServer->getPort());
        if (_websocketServer)
            _websocketServer->setOriginPort(_httpPort);
    }
    return true;
}

int WebAppServer::stop() {
    if (!_initialized)
        return 3;
    // Late work answers no request and raises no event once we stop.
    _fileWork.stop();
    _eventOutlet->detach();
    stopTransports();
    _log->info(Texts::Stopping);
    return 0;
}

void WebAppServer::stopTransports() {
    // The WebSocket transport first: it may run on HTTP's I/O service.
    if (_websocketServer)
        _websocketServer->stop();
    if (_httpServer)
        _httpServer->stop();
    if (_ipcServer)
        _ipcServer->stop();
}

void WebAppServer::quit() {
    std::exit(-1);
}

void WebAppServer::hook(const char* name, void* argument) {}

std::uint16_t WebAppServer::handle(const RefPtr<ServerRequest>& request) {
    if (const std::uint16_t refusal = admit(request)) {
        if (request->hasWriter())
            request->getWriter()->sendError(refusal);
        return refusal;
    }
    // Who holds the request and its writer now: a handler that hands them
    // to work that answers later holds them longer.
    RefPtr<MessageWriter> answering = request->getWriter();
    const std::int32_t writerHolders = answering.useCount();
    const std::int32_t requestHolders = request.useCount();
    const auto started = std::chrono::steady_clock::now();
    std::uint16_t status = routeToChild(request);
    // The counts first: work that answered and let go did so before it
    // let go, so its answer is seen below.
    const bool kept = answering.useCount() > writerHolders || request.useCount() > requestHolders;
    if (status == 0 && !kept && answering.isValid() && !answering->hasAnswer())
        answerForgotten(request, answering);
    const auto held = std::chrono::steady_clock::now() - started;
    if (held > SlowHandler) {
        std::string path;
        request->getUrl().getPath(path);
        _log->warning("A handler held the request lock for ",
                      std::chrono::duration_cast<std::chrono::milliseconds>(held).count(), " ms (", path,
                      "): blocking work belongs in a job");
    }
    if (status == 0)
        return status;
    RefPtr<MessageWriter> writer = request->getWriter();
    // A request without writer is a programming error: the access reports
    // it, and a build without assertions answers nothing.
    if (MessageWriter* target = writer.operator->())
        target->sendError(answeredErrorStatus(status));
    return status;
}

void WebAppServer::sendEvent(const char* name, Serializable* payload) {
    if (!ZK_VERIFY(payload != NULL))
        return;
    Mutex::ScopedLock lock(_lock);
    if (_eventsReady) {
        if (_eventSink)
            _eventSink->onEvent(name, payload);
    } else {
        queueEvent(name, payload);
    }
    if (_eventWriters) {
        RefPtr<MessageWriter> broadcaster = _eventWriters->newBroadcaster();
        if (broadcaster.isValid()) {
            broadcaster->setMethod(name);
            broadcaster->writeJson(payload);
        }
    }
}

void WebAppServer::sendEventTo(const char* name, Serializable* payload, std::int64_t websocketId) {
    if (!ZK_VERIFY(payload != NULL))
        return;
    Mutex::ScopedLock lock(_lock);
    if (_eventsReady) {
        if (_eventSink)
            _eventSink->onEventTo(name, payload, websocketId);
    } else {
        queueEvent(name, payload);
    }
    if (_eventWriters) {
        RefPtr<MessageWriter> writer = _eventWriters->writerForWebsocketId(websocketId);
        if (writer.isValid()) {
            writer->setMethod(name);
            writer->writeJson(payload);
        }
    }
}

bool WebAppServer::reachesClient(std::int64_t websocketId) {
    Mutex::ScopedLock lock(_lock);
    return _eventWriters && _eventWriters->writerForWebsocketId(websocketId).isValid();
}

// A held event keeps no addressee: one sent to a single client goes to
// every client when the events are released. That is the system's fixed
// behaviour, which clients already see.
void WebAppServer::queueEvent(const char* name, Serializable* payload) {
    std::ostringstream text;
    payload->writeJsonText(text);
    _pendingEvents.emplace_back(name, text.str());
}

void WebAppServer::holdEvents() {
    Mutex::ScopedLock lock(_lock);
    _eventsReady = false;
}

void WebAppServer::releaseEvents() {
    // The broadcaster comes before the event lock: the transport's lock is
    // only ever taken inside it.
    RefPtr<MessageWriter> broadcaster;
    if (_eventWriters)
        broadcaster = _eventWriters->newBroadcaster();
    Mutex::ScopedLock lock(_lock);
    if (!_eventWriters && !_eventSink) {
        _eventsReady = true;
        return;
    }
    while (!_pendingEvents.empty()) {
        const auto& [name, text] = _pendingEvents.front();
        if (broadcaster.isValid()) {
            broadcaster->setMethod(name);
            broadcaster->write(text);
        }
        if (_eventSink)
            _eventSink->onQueuedEvent(name.c_str(), text);
        _pendingEvents.pop_front();
    }
    _eventsReady = true;
}

void WebAppServer::setEventSink(EventSink* sink) {
    Mutex::ScopedLock lock(_lock);
    _eventSink = sink;
}

int WebAppServer::notify(const char* name, Serializable* params) {
    SerializableJsonObject empty;
    sendEvent(name, params ? params : &empty);
    return 0;
}

int WebAppServer::notify(const char* name, const std::string& jsonParams) {
    try {
        SerializableJsonObject params;
        json::Reader::Read(params, jsonParams);
        sendEvent(name, &params);
    } catch (...) {
        // Malformed text raises no event, and nothing a sink throws reaches
        // the caller.
    }
    return 0;
}

RemoteEventDispatcher::EventCallback WebAppServer::getEventCallback() {
    return [this](const char* name, Serializable* payload) {
        sendEvent(name, payload);
    };
}

void WebAppServer::getClientUrl(std::string& url) const {
    url = Texts::ClientUrlStart + std::to_string(_httpPort) + Texts::ClientUrlPage;
}

void WebAppServer::appendClientParameters(std::string& url) const {
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += Texts::HttpPortParameter + std::to_string(_httpPort) + Texts::WsPortParameter +
           std::to_string(_wsPort) + Texts::DebugParameter;
}

std::string WebAppServer::getClientAddress() const {
    std::string url;
    getClientUrl(url);
    appendClientParameters(url);
    // The page takes the token from the fragment and proves it holds it.
    if (!_accessSecret.empty())
        url += "#token=" + _accessSecret;
    return url;
}

std::uint16_t WebAppServer::handleDirectRequest(const std::string& path, const std::string& body,
                                                const RefPtr<DirectResponseSink>& sink, int method) {
    RefPtr<ServerRequest> request(new DirectServerRequest(method, body, sink));
    request->setUrl(Url::fromUrlPath(path));
    request->setWriter(RefPtr<MessageWriter>(new DirectResponseWriter(sink)));
    return handle(request);
}

} // namespace ZK
