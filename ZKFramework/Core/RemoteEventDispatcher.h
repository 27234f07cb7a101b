#pragma once

#include <functional>

class Serializable;

namespace ZK {

// Hands out a callable that raises events, for code that should not know
// the server.
class RemoteEventDispatcher {
public:
    // Raises one event.
    using EventCallback = std::function<void(const char* name, Serializable* payload)>;

    // A callable that raises events through this dispatcher.
    virtual EventCallback getEventCallback() = 0;

protected:
    ~RemoteEventDispatcher() = default;
};

} // namespace ZK
