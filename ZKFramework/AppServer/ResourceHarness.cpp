/*
 * Runs requests against a WebAppServer in process, with both web transports turned off. send
 * builds a ServerRequest whose CapturingWriter shares an Outcome with the caller, hands the
 * request to the root, then waits on the Outcome until the writer ends or time runs out. The Sink
 * is the root's event sink from construction until destruction; it keeps each event as JSON text
 * under its own lock, and takeEvents empties it.
 */
#include <ZKFramework/AppServer/ResourceHarness.h>

#include <ZKFramework/Core/EventSink.h>
#include <ZKFramework/Core/MessageWriter.h>
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Url/Url.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

namespace ZK {

namespace {

// Where a writer leaves its answer for the waiting test.
struct Outcome {
    // Guards done and reply; the writer and the waiting send share the Outcome, so it lives as
    // long as either holds it.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    ResourceHarness::Reply reply;
};

// Collects the answer; it ends at end() or, when nobody ended it, when the
// last holder lets it go (as the transports' writers do). Anything after
// the end is refused.
class CapturingWriter : public MessageWriter {
public:
    explicit CapturingWriter(std::shared_ptr<Outcome> outcome) : _outcome(std::move(outcome)) {}
    // A writer dropped without end() still publishes what it collected; after an end this returns
    // early.
    ~CapturingWriter() override { end(); }

    void sendError(int status) override {
        // Only the status changes; any body already written is kept.
        noteAnswer();
        std::lock_guard<std::mutex> lock(_outcome->lock);
        if (!_outcome->done)
            _status = status;
    }
    using MessageWriter::write;
    void write(const std::string& text) override {
        noteAnswer();
        std::lock_guard<std::mutex> lock(_outcome->lock);
        if (!_outcome->done)
            _body += text;
    }
    bool isOpen() override {
        std::lock_guard<std::mutex> lock(_outcome->lock);
        return !_outcome->done;
    }
    // Publishes status, content type and body once and wakes the waiter; a second end, or the
    // destructor after one, finds done set and does nothing.
    void end() override {
        noteAnswer();
        std::lock_guard<std::mutex> lock(_outcome->lock);
        if (_outcome->done)
            return;
        _outcome->reply.status = _status;
        _outcome->reply.contentType = _contentType;
        _outcome->reply.body = std::move(_body);
        _outcome->done = true;
        _outcome->ended.notify_all();
    }
    void getTransport(TransportInfo& info) override {
        info.flag = false;
        info.name = "direct";
    }
    void setContentType(const std::string& type) override {
        std::lock_guard<std::mutex> lock(_outcome->lock);
        _contentType = type;
    }

private:
    std::shared_ptr<Outcome> _outcome;
    // An answer that never called sendError reports 200.
    int _status = 200;
    std::string _contentType;
    std::string _body;
};

std::string textOf(Serializable* payload) {
    std::ostringstream text;
    payload->writeJsonText(text);
    return text.str();
}

} // namespace

class ResourceHarness::Sink : public EventSink {
public:
    // Events sent to every client are kept with id -1.
    void onEvent(const char* name, Serializable* payload) override { keep(name, -1, textOf(payload)); }
    void onQueuedEvent(const char* name, const std::string& jsonText) override { keep(name, -1, jsonText); }
    void onEventTo(const char* name, Serializable* payload, std::int64_t websocketId) override {
        keep(name, websocketId, textOf(payload));
    }

    std::vector<Event> take() {
        std::lock_guard<std::mutex> lock(_lock);
        std::vector<Event> taken;
        // Swapping leaves the list empty, so the next take returns only later events.
        taken.swap(_events);
        return taken;
    }

private:
    void keep(const char* name, std::int64_t websocketId, std::string params) {
        std::lock_guard<std::mutex> lock(_lock);
        _events.push_back(Event{name, websocketId, std::move(params)});
    }

    std::mutex _lock;
    std::vector<Event> _events;
};

class ResourceHarness::Root : public WebAppServer {
public:
    // Ports 0 and 0; with HTTP and WebSocket off, no socket is opened.
    Root() : WebAppServer(0, 0) {
        setHttpEnabled(false);
        setWebsocketEnabled(false);
    }
    ~Root() override { stopTransports(); }
    // No content folder: content requests find nothing.
    const char* getContentRoot() override { return "/nonexistent"; }
};

json::Object ResourceHarness::Reply::json() const {
    json::Object object;
    try {
        json::Reader::Read(object, body);
    } catch (const std::exception&) {
        // A body that does not parse gives an empty object, not a partly read one.
        return json::Object();
    }
    return object;
}

ResourceHarness::ResourceHarness() : _sink(new Sink), _root(new Root) {
    // init before the sink and start: start runs the file-system pool, and events may be raised
    // from then on.
    _root->init();
    _root->setEventSink(_sink.get());
    _root->start();
}

ResourceHarness::~ResourceHarness() {
    _root->stop();
    // After stop, so no late event reaches the sink while it is still owned here.
    _root->setEventSink(nullptr);
}

WebAppServer& ResourceHarness::server() {
    return *_root;
}

void ResourceHarness::add(const RefPtr<ServerResourceHandlerBase>& resource) {
    _root->addHandler(resource);
}

ResourceHarness::Reply ResourceHarness::send(const Call& call, std::chrono::milliseconds wait) {
    auto outcome = std::make_shared<Outcome>();
    {
        RefPtr<ServerRequest> request(new ServerRequest(call.method, "Harness"));
        request->setUrl(Url("http://localhost" + call.target));
        request->getBody() = call.body;
        request->getHeaders() = call.headers;
        request->setCallerTrust(call.trust);
        request->setWebsocketId(call.websocketId);
        request->setWriter(RefPtr<MessageWriter>(new CapturingWriter(outcome)));
        // Leaving this scope drops the harness's holds on the request and writer; when no job kept
        // them, the writer's destructor ends it before the wait below.
        _root->handle(request);
        // Whoever still holds the request (a job) answers through it.
    }
    std::unique_lock<std::mutex> lock(outcome->lock);
    // The predicate guards against spurious wakeups and an end that came before the wait began.
    outcome->ended.wait_for(lock, wait, [&] { return outcome->done; });
    // On timeout the Reply is default, so status 0 shows that no answer came.
    return outcome->done ? outcome->reply : Reply();
}

ResourceHarness::Reply ResourceHarness::get(const std::string& target) {
    Call call;
    call.target = target;
    return send(call);
}

ResourceHarness::Reply ResourceHarness::post(const std::string& target, const std::string& body) {
    Call call;
    call.method = MethodCodes::Post;
    call.target = target;
    call.body = body;
    return send(call);
}

std::map<std::string, std::string> ResourceHarness::tokenHeader() {
    // A single field naming the server's token header with the access secret as its value.
    return {{_root->getTokenHeader(), _root->getAccessSecret()}};
}

std::vector<ResourceHarness::Event> ResourceHarness::takeEvents() {
    return _sink->take();
}

} // namespace ZK
