#pragma once

#include <string>

class Serializable;

namespace ZK {

// Raises a named event with a JSON payload.
class RPC_Client {
public:
    virtual ~RPC_Client() = default;
    // A null params sends an empty object.
    virtual int notify(const char* name, Serializable* params) = 0;
    // Sends the object that jsonParams holds; malformed text sends nothing.
    virtual int notify(const char* name, const std::string& jsonParams) = 0;
};

} // namespace ZK
