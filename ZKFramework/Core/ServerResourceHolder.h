#pragma once

namespace ZK {

// Something a handler attaches to a request by name; the request deletes it
// when the request goes.
class ServerResourceHolder {
public:
    virtual ~ServerResourceHolder() = default;
};

} // namespace ZK
