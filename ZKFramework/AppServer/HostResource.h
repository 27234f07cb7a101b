#pragma once

#include <ZKFramework/Blocking/AnswerFromJob.h>
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Core/ServerResourceHandlerBase.h>
#include <ZKFramework/Json/IntegerMember.h>

#include <functional>
#include <string>

namespace ZK {

class AccessToken;

// A resource that requires the access token wherever it sits in the tree:
// routed like any handler, but a request must show the token (else 401)
// unless its transport vouches for its caller: a WebSocket connection
// passed the server's handshake check (which asks for a proof made with the
// token), a pipe or in-process request comes from the server's own user,
// the root found the token already (CallerTrust::TokenShown). An HTTP
// request, or one of a transport that vouches for nothing, must carry the
// token in its header or a fresh proof of itself (see AccessToken).
//
// Work that touches the file system or a desktop service goes through
// answerFromJob: the handler only checks what the request says and hands
// the work to the server's file-system pool.
class HostResource : public ServerResourceHandlerBase {
public:
    // The largest request body a resource reads: a few paths of PATH_MAX
    // bytes, even escaped.
    static constexpr std::size_t MaxBodyBytes = 64 * 1024;

    // A resource reached under name (which must outlive it) that asks for
    // token (the server's, which must outlive it) and does its blocking work
    // on fileWork (WebAppServer::getFileWork).
    HostResource(const char* name, const AccessToken& token, BlockingWorkPool& fileWork)
        : _name(name), _token(token), _fileWork(fileWork) {}

    // Checks the caller, then routes and dispatches as any handler does.
    std::uint16_t handle(const RefPtr<ServerRequest>& request) override;
    // The name given at construction.
    const char* getName() override { return _name; }

    // Helpers for any handler (a BasicServerHandlerPart's callables too).

    // The request's body as one JSON object; false with the refusal (400)
    // for one that is not, or is larger than MaxBodyBytes (then unread).
    static bool parseBody(const RefPtr<ServerRequest>& request, json::Object& body, Answer& refusal);
    // The member name of body as a T (see json::readMember); false with the
    // refusal (400 with the reason "name: not a string", or "name: missing")
    // when it is absent or of another kind.
    template <typename T>
    static bool requireMember(const json::Object& body, const char* name, T& out, Answer& refusal) {
        std::string error;
        switch (json::readMember(body, name, out, error)) {
        case json::MemberRead::Read:
            return true;
        case json::MemberRead::Absent:
            error = std::string(name) + ": missing";
            break;
        case json::MemberRead::Invalid:
            break;
        }
        refusal = Answer::error(HandlerStatus::BadRequest, error);
        return false;
    }
    // The same for a member that may be left out: true, out unchanged, when
    // it is absent.
    template <typename T>
    static bool optionalMember(const json::Object& body, const char* name, T& out, Answer& refusal) {
        std::string error;
        if (json::readMember(body, name, out, error) != json::MemberRead::Invalid)
            return true;
        refusal = Answer::error(HandlerStatus::BadRequest, error);
        return false;
    }
    // An error answer with the reason for a status alone.
    static Answer errorAnswer(std::uint16_t status);
    // Sends the answer at once and ends it; status 0.
    static std::uint16_t answerNow(const RefPtr<ServerRequest>& request, const Answer& answer);

protected:
    // Runs once the request is authorised; routes and dispatches on the
    // method like any handler.
    virtual std::uint16_t handleAuthorized(const RefPtr<ServerRequest>& request);
    // Runs the work on the file-system pool and answers with what it gives
    // (an error without a reason gets errorAnswer's); work that ends after
    // its request was answered without it hands its answer to late.
    // Status 0.
    std::uint16_t answerFromJob(const RefPtr<ServerRequest>& request, std::function<Answer()> work,
                                WorkKind kind = WorkKind::Read, LateOutcome late = {});

private:
    // handleAuthorized, with a refusal answered as JSON.
    std::uint16_t answerAuthorized(const RefPtr<ServerRequest>& request);

    const char* _name;
    const AccessToken& _token;
    BlockingWorkPool& _fileWork;
};

} // namespace ZK
