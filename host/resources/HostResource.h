#pragma once

#include "Blocking/AnswerFromJob.h"
#include "Core/ServerResourceHandlerBase.h"

#include <functional>
#include <string>

class AccessToken;
class Serializable;

// A resource of the host: routed like any handler, but a request must show
// the access token (else 401) unless its transport vouches for its caller:
// a WebSocket connection passed the server's handshake check (which asks for
// a proof made with the token), a pipe or in-process request comes from the
// server's own user. An HTTP request, or one of a transport that vouches
// for nothing, must carry the token in its header or a fresh proof of
// itself (see AccessToken).
//
// Work that touches the file system or a desktop service goes through
// answerFromJob: the handler only checks what the request says and hands
// the work to the server's file-system pool.
class HostResource : public ZK::ServerResourceHandlerBase {
public:
    HostResource(const char* name, const AccessToken& token, ZK::BlockingWorkPool& fileWork)
        : _name(name), _token(token), _fileWork(fileWork) {}

    std::uint16_t handle(const RefPtr<ZK::ServerRequest>& request) override;
    const char* getName() override { return _name; }

protected:
    // Runs once the request is authorised; routes and dispatches on the
    // method like any handler.
    virtual std::uint16_t handleAuthorized(const RefPtr<ZK::ServerRequest>& request);

    // Runs the work on the file-system pool and answers with what it gives;
    // path is the item the work is about (its mount decides whether the
    // work may wait for it). Status 0.
    std::uint16_t answerFromJob(const RefPtr<ZK::ServerRequest>& request, const std::string& path,
                                std::function<ZK::Answer()> work);
    // Sends the answer at once and ends it; status 0.
    static std::uint16_t answerNow(const RefPtr<ZK::ServerRequest>& request, const ZK::Answer& answer);

private:
    const char* _name;
    const AccessToken& _token;
    ZK::BlockingWorkPool& _fileWork;
};
