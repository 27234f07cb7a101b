#pragma once

#include "Core/ServerResourceHandlerBase.h"

#include <string>

class AccessToken;
class Serializable;

// A resource of the host: routed like any handler, but an HTTP request must
// carry the access token (else 401). WebSocket requests come over a
// connection whose handshake carried it; pipe and in-process requests come
// from the user's own processes.
class HostResource : public ZK::ServerResourceHandlerBase {
public:
    HostResource(const char* name, const AccessToken& token) : _name(name), _token(token) {}

    std::uint16_t handle(const RefPtr<ZK::ServerRequest>& request) override;
    const char* getName() override { return _name; }

protected:
    // Runs once the request is authorised; routes and dispatches on the
    // method like any handler.
    virtual std::uint16_t handleAuthorized(const RefPtr<ZK::ServerRequest>& request);

    // Answers with JSON text and ends the answer; status 0.
    static std::uint16_t replyJsonText(const RefPtr<ZK::ServerRequest>& request, const std::string& text);
    static std::uint16_t replyRecord(const RefPtr<ZK::ServerRequest>& request, Serializable& record);

private:
    bool isAuthorized(const RefPtr<ZK::ServerRequest>& request) const;

    const char* _name;
    const AccessToken& _token;
};
