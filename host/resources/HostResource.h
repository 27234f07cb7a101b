#pragma once

#include <ZKFramework/Blocking/AnswerFromJob.h>
#include <ZKFramework/Core/ServerResourceHandlerBase.h>

#include <functional>
#include <string>

class AccessToken;
class Serializable;

namespace json {
class Object;
}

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
    // The largest request body a resource reads: a few paths of PATH_MAX
    // bytes, even escaped.
    static constexpr std::size_t MaxBodyBytes = 64 * 1024;

    HostResource(const char* name, const AccessToken& token, ZK::BlockingWorkPool& fileWork)
        : _name(name), _token(token), _fileWork(fileWork) {}

    std::uint16_t handle(const RefPtr<ZK::ServerRequest>& request) override;
    const char* getName() override { return _name; }

protected:
    // Runs once the request is authorised; routes and dispatches on the
    // method like any handler.
    virtual std::uint16_t handleAuthorized(const RefPtr<ZK::ServerRequest>& request);

    // The request's body as one JSON object; false with the refusal (400)
    // for one that is not, or is larger than MaxBodyBytes (then unread).
    static bool parseBody(const RefPtr<ZK::ServerRequest>& request, json::Object& body, ZK::Answer& refusal);
    // An error answer with the reason for a status alone.
    static ZK::Answer errorAnswer(std::uint16_t status);
    // Runs the work on the file-system pool and answers with what it gives
    // (an error without a reason gets errorAnswer's); work that ends after
    // its request was answered without it hands its answer to late.
    // Status 0.
    std::uint16_t answerFromJob(const RefPtr<ZK::ServerRequest>& request, std::function<ZK::Answer()> work,
                                ZK::WorkKind kind = ZK::WorkKind::Read, ZK::LateOutcome late = {});
    // Sends the answer at once and ends it; status 0.
    static std::uint16_t answerNow(const RefPtr<ZK::ServerRequest>& request, const ZK::Answer& answer);

private:
    // handleAuthorized, with a refusal answered as JSON.
    std::uint16_t answerAuthorized(const RefPtr<ZK::ServerRequest>& request);

    const char* _name;
    const AccessToken& _token;
    ZK::BlockingWorkPool& _fileWork;
};
