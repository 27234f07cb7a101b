#pragma once

#include <functional>

class Serializable;

namespace ZK {

// Hands out a callable that raises events, for code that should not know
// the server.
class RemoteEventDispatcher {
public:
    using EventCallback = std::function<void(const char* name, Serializable* payload)>;

    virtual EventCallback getEventCallback() = 0;

protected:
    ~RemoteEventDispatcher() = default;
};

} // namespace ZK
