#pragma once

#include <ZKFramework/AppServer/WebAppServer.h>
#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Json/Elements.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZK {

// Sends requests to a tree of resources in process, without sockets, and
// reads their answers and the events they raise: the unit test of a
// resource. The resources hang under a real root (a WebAppServer with no
// transport, started, so its file-system pool runs work), so routing, the
// access token, error pages and the check for a request left without an
// answer are the server's own. Use it from one thread.
class ResourceHarness {
public:
    // One request.
    struct Call {
        // MethodCodes::Get, Post, Put, Delete.
        int method = MethodCodes::Get;
        // Path and query, as on the wire ("/files/list?path=%2Ftmp").
        std::string target;
        // The body as sent.
        std::string body;
        // Header fields, as a client would write them.
        std::map<std::string, std::string> headers;
        // What the transport vouches for: by default the server's own user
        // (as over the IPC socket); None for an HTTP client, which must then
        // show the token (header(), or a proof).
        ServerRequest::CallerTrust trust = ServerRequest::CallerTrust::ServerUser;
        // The WebSocket id of the calling client (-1: none).
        std::int64_t websocketId = -1;
    };

    // What came back.
    struct Reply {
        // 200, or the error status; 0 when no answer came in time.
        int status = 0;
        // The content type the answer set (empty for none).
        std::string contentType;
        // The body (an error's reason, as JSON, where it gave one).
        std::string body;
        // The body as a JSON object; an empty object when it is none.
        json::Object json() const;
    };

    // An event a resource raised.
    struct Event {
        // The event's name.
        std::string name;
        // The client it was sent to; -1 for every client.
        std::int64_t websocketId = -1;
        // Its record as JSON text.
        std::string params;
    };

    // A started root without transports.
    ResourceHarness();
    ~ResourceHarness();
    ResourceHarness(const ResourceHarness&) = delete;
    ResourceHarness& operator=(const ResourceHarness&) = delete;

    // The root: its file-system pool and event outlet for the resources
    // under test, and its access token.
    WebAppServer& server();
    // Adds a resource under the root.
    void add(const RefPtr<ServerResourceHandlerBase>& resource);

    // Sends the request and waits up to wait for its answer (a job's too).
    Reply send(const Call& call, std::chrono::milliseconds wait = std::chrono::seconds(30));
    // GET target as the server's own user.
    Reply get(const std::string& target);
    // POST target with body as the server's own user.
    Reply post(const std::string& target, const std::string& body);
    // The header that shows the token, for a Call with trust None.
    std::map<std::string, std::string> tokenHeader();

    // The events raised since the last call, in order.
    std::vector<Event> takeEvents();

private:
    class Root;
    class Sink;
    std::unique_ptr<Sink> _sink;
    std::unique_ptr<Root> _root;
};

} // namespace ZK
