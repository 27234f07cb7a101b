#pragma once

#include <cstdint>
#include <string>

class Serializable;

namespace ZK {

// The host's receiver of events, besides the WebSocket clients. It is called
// under the server's event lock, so it must not wait for events raised on
// other threads.
class EventSink {
public:
    virtual ~EventSink() = default;
    // An event for every client.
    virtual void onEvent(const char* name, Serializable* payload) = 0;
    // An event that was held, delivered in order when events are released.
    virtual void onQueuedEvent(const char* name, const std::string& jsonText) = 0;
    // An event for the client attached under websocketId.
    virtual void onEventTo(const char* name, Serializable* payload, std::int64_t websocketId) = 0;
};

} // namespace ZK
