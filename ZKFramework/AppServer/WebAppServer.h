#pragma once

#include <ZKFramework/Blocking/BlockingWorkPool.h>
#include <ZKFramework/Core/DirectResponseSink.h>
#include <ZKFramework/Core/EventSink.h>
#include <ZKFramework/Core/EventWriterSource.h>
#include <ZKFramework/Core/RPC_Client.h>
#include <ZKFramework/Core/RemoteEventDispatcher.h>
#include <ZKFramework/Core/ServerListener.h>
#include <ZKFramework/Core/ServerResourceHandlerBase.h>
#include <ZKFramework/Mutex.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace ZK {

class AccessKey;
struct HostOptions;
class HttpServer;
class RequestProofs;
class LoggingComponent;
class EventOutlet;
class WebsocketServer;
class Win32IPCServer;

// The application server: the root ("/") of the resource tree, the listener
// of every transport, and the sender of events to clients and to the host's
// event sink. A concrete server supplies the content folder, may switch the
// transports and the pipe before init, then runs init, start and stop on the
// main thread.
//
// Every local user can reach a loopback port, so the server asks for an
// access token (made at init unless setAccessKey gave one): a request to a
// child of the root must show it (see RequestProofs::checkAccess) unless its
// transport vouches for its caller (the IPC socket, a WebSocket whose
// handshake showed it, a request made in process), else it is answered 401.
// A child added with addOpenHandler ("content", "websocket") answers
// everyone; openToEveryLocalUser drops the token altogether.
class WebAppServer : public ServerListener,
                     public ServerResourceHandlerBase,
                     public RPC_Client,
                     public RemoteEventDispatcher {
public:
    // A server on those ports (0: chosen by the system at start); the transports are made by init.
    WebAppServer(std::uint16_t httpPort, std::uint16_t wsPort);
    ~WebAppServer() override;

    // Hands the request to the root handler.
    std::uint16_t onRequest(RefPtr<ServerRequest> request) override;
    // Creates the resources and the enabled transports. 0 when done, 1 when
    // the server was initialised already.
    virtual int init();
    // Whether init has run.
    bool isInitialized() const { return _initialized; }
    // Takes the transports, the ports (where the options name one) and the
    // IPC socket (on where the options name its path) from a host's command
    // line; before init.
    void useHostOptions(const HostOptions& options);
    // start's result when an enabled web transport could not listen (its
    // port held by another program on either loopback address, or no port
    // free on both): no transport runs then, and the log says why.
    static constexpr int StartFailed = 4;

    // Starts the transports: 3 before init, StartFailed, else 0.
    virtual int start();
    // Stops the transports and the file-system pool and detaches the event outlet; 3 before init, else 0.
    virtual int stop();
    // Ends the process with exit code -1.
    virtual void quit();
    // An extension point for concrete servers; does nothing here. Kept as
    // part of the server's virtual interface, which hosts override.
    virtual void hook(const char* name, void* argument);
    // An event to every client and the sink. The payload (not null) stays
    // the caller's: it is written out during the call, so a record on the
    // caller's stack will do. From any thread; work that may outlive the
    // server raises events through getEventOutlet instead.
    virtual void sendEvent(const char* name, Serializable* payload);
    // An event to the client attached under websocketId (the id POST
    // /websocket handed out, ServerRequest::getWebsocketId) and the sink;
    // the payload stays the caller's, as for sendEvent.
    virtual void sendEventTo(const char* name, Serializable* payload, std::int64_t websocketId);
    // Whether a connection is attached under websocketId now.
    bool reachesClient(std::int64_t websocketId);
    // The folder that the "content" resource serves; read once, at init.
    virtual const char* getContentRoot() = 0;

    // The root: every request must name a child in its first segment and,
    // unless that child is open, show the access token (401); 400, 401, 403,
    // 500, 503 and 504 are answered as they are, other errors as 404. A
    // handler that returns 0 without answering, while nobody kept the
    // request or its writer to answer later, is answered 500 and logged.
    std::uint16_t handle(const RefPtr<ServerRequest>& request) override;

    // The header in which programs send the token when setAccessKey names
    // no other.
    static constexpr const char* TokenHeader = "X-Zkf-Token";
    // Adds a child of the root that every local user may reach without the
    // token: only for what shows nothing private (the framework's
    // "content" and "websocket" are such).
    void addOpenHandler(const RefPtr<ServerResourceHandlerBase>& child);
    // Asks no token of anyone, on any resource: for a server whose
    // resources show and change nothing of the user's (a test's, a
    // benchmark's). Before init.
    void openToEveryLocalUser() { _openToEveryLocalUser = true; }
    // The token clients show (the client URL's fragment carries it to a
    // page); empty before init, and for a server open to every local user.
    const std::string& getAccessSecret() const { return _accessSecret; }
    // The header in which programs send the token.
    const std::string& getTokenHeader() const { return _secretHeader; }
    // Makes the server ask for the access secret: a WebSocket handshake must
    // carry a fresh request proof (see RequestProofs: "zkf_proof" in its
    // target, since a browser sets no header on it) or the secret itself in
    // the header secretHeader (programs that read it from the user's private
    // files), else it is refused with 401; POST /websocket with the header
    // "X-Zkf-Challenge" (a nonce) answers the server's proof beside the id,
    // so a page can tell its server from a listener that took its port
    // before it proves anything; requests to the root's children that are
    // not open must show it. An empty secret admits nothing. Set before
    // start; replaces the token init made.
    void setAccessKey(const std::string& secret, const std::string& secretHeader = TokenHeader);
    // The root's name.
    const char* getName() override { return "/"; }

    int notify(const char* name, Serializable* params) override;
    int notify(const char* name, const std::string& jsonParams) override;
    // A callable that raises events through notify.
    EventCallback getEventCallback() override;

    // Take effect at the next init.
    void setHttpEnabled(bool enabled) { _httpEnabled = enabled; }
    // Whether init makes the WebSocket transport.
    void setWebsocketEnabled(bool enabled) { _websocketEnabled = enabled; }

    // While held, the sink's share of events is queued; release delivers the
    // queue in order (and once more to every WebSocket client).
    void holdEvents();
    // Delivers the events held since holdEvents, in order.
    void releaseEvents();
    // Not owned; null removes the sink.
    void setEventSink(EventSink* sink);

    // url = "http://localhost:<http port>/content/index.html".
    void getClientUrl(std::string& url) const;
    // Appends "http_port=", "ws_port=" and "client_debug=true" as query
    // parameters ("?" or "&" first, as url already has a query or not).
    void appendClientParameters(std::string& url) const;
    // What a user opens: the client URL with its parameters and, in the
    // fragment (which a browser never sends), the access token.
    std::string getClientAddress() const;
    // The configured ports; after start, the ports in use (0 for none).
    std::uint16_t getHttpPort() const { return _httpPort; }
    // The WebSocket port (configured, or in use after start).
    std::uint16_t getWebsocketPort() const { return _wsPort; }

    // Runs a request made in process through the root handler; the sink
    // receives the answer once the writer is ended or released.
    std::uint16_t handleDirectRequest(const std::string& path, const std::string& body,
                                      const RefPtr<DirectResponseSink>& sink, int method);

    // The pool where handlers run file-system and desktop-service work
    // (see answerFromJob): bounded, with deadlines, never waited for at stop
    // longer than its grace. Stopped by stop, taking work again at start.
    BlockingWorkPool& getFileWork() { return _fileWork; }
    // Where work that may outlive a request raises events; detached at stop.
    const std::shared_ptr<EventOutlet>& getEventOutlet() const { return _eventOutlet; }
    // The checks of request proofs made with the access key (see
    // setAccessKey); null without one.
    const std::shared_ptr<RequestProofs>& getRequestProofs() const { return _requestProofs; }

protected:
    // Stops every transport, so no request arrives any more; a concrete
    // server calls it from its destructor, before its own members go.
    void stopTransports();
    // The named-pipe transport; set before init.
    void setPipeEnabled(bool enabled) { _pipeEnabled = enabled; }
    // The IPC socket's path; set before init.
    void setPipeName(const std::string& name) { _pipeName = name; }
    // How long a client may take no byte of a reply before its connection
    // is closed (the HTTP write timeout, the WebSocket stall timeout), and
    // how much a WebSocket connection queues before a file waits for its
    // client (the queue mark); 0 keeps the transport's default. Set before
    // init.
    void setSendPacing(std::chrono::milliseconds stallTimeout, std::size_t queueMark) {
        _stallTimeout = stallTimeout;
        _queueMark = queueMark;
    }
    // Where events for WebSocket clients go (the WebSocket transport, once
    // init has made it); null for none. Not owned.
    void setEventWriterSource(EventWriterSource* source) { _eventWriters = source; }

private:
    // The WebSocket transport, then HTTP with the page policy naming the
    // WebSocket port; false (the reason logged) when either did not listen.
    bool startWebTransports();
    std::uint16_t handOutWebsocketId(const RefPtr<ServerRequest>& request);
    // Whether this run handed the id out.
    bool handedOut(std::int64_t websocketId);
    // Keeps an event's text until releaseEvents; called with _lock held.
    void queueEvent(const char* name, Serializable* payload);
    // 0 when the request may go on to the child it names; else the refusal
    // (401), or 0 once a 503 went out.
    std::uint16_t admit(const RefPtr<ServerRequest>& request);
    // A 500 for a request that a handler left without an answer.
    void answerForgotten(const RefPtr<ServerRequest>& request, const RefPtr<MessageWriter>& writer);

    HttpServer* _httpServer = nullptr;
    WebsocketServer* _websocketServer = nullptr;
    Win32IPCServer* _ipcServer = nullptr;
    std::uint16_t _httpPort;
    std::uint16_t _wsPort;
    std::int64_t _lastWebsocketId = 999; // the first id handed out is 1000
    bool _eventsReady = true;
    bool _initialized = false;
    bool _websocketEnabled = true;
    bool _httpEnabled = true;
    bool _pipeEnabled = false;
    std::string _pipeName;
    std::chrono::milliseconds _stallTimeout{0};
    std::size_t _queueMark = 0;
    Mutex _lock;
    std::list<std::pair<std::string, std::string>> _pendingEvents;
    LoggingComponent* _log;
    EventSink* _eventSink = nullptr;
    EventWriterSource* _eventWriters = nullptr;
    std::shared_ptr<const AccessKey> _accessKey;
    std::shared_ptr<RequestProofs> _requestProofs;
    std::string _accessSecret;
    std::string _secretHeader;
    bool _openToEveryLocalUser = false;
    // The children of the root that ask for no token.
    std::set<std::string> _openHandlers;

    BlockingWorkPool _fileWork;
    std::shared_ptr<EventOutlet> _eventOutlet;
    // Says which server handed out an id (ids count from 1000 in each), so
    // a client that reconnects knows whether its id is still this server's.
    const std::string _runId;
};

} // namespace ZK
