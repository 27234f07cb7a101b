#pragma once

#include <cstdint>
#include <mutex>

class Serializable;

namespace ZK {

class WebAppServer;

// Where work that may outlive a request raises the server's events (a copy's
// progress, a volume's arrival). The server detaches it at stop: events
// raised after that, by work that returns late, go nowhere, and detach waits
// for an event that is being delivered.
class EventOutlet {
public:
    // An outlet that delivers to server until detached.
    explicit EventOutlet(WebAppServer& server) : _server(&server) {}
    EventOutlet(const EventOutlet&) = delete;
    EventOutlet& operator=(const EventOutlet&) = delete;

    // To every client; the payload stays the caller's (written out during
    // the call).
    void sendEvent(const char* name, Serializable* payload);
    // To the client attached under the WebSocket id; the payload stays the
    // caller's.
    void sendEventTo(const char* name, Serializable* payload, std::int64_t websocketId);
    // Whether a client is attached under the WebSocket id (false once
    // detached).
    bool reaches(std::int64_t websocketId);
    // Stops delivering: later events go nowhere.
    void detach();
    // Delivers again (a stopped server that starts again).
    void attach(WebAppServer& server);

private:
    std::mutex _lock;
    WebAppServer* _server;
};

} // namespace ZK
