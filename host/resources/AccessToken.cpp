/*
 * Makes a fresh nonce, or keeps an earlier token while it still has a nonce's form. check lets a
 * request in when its token header matches in constant time; a request without the header falls to
 * the request proofs, whose Busy verdict is passed through.
 */
#include "resources/AccessToken.h"

#include <ZKFramework/Core/AccessKey.h>
#include <ZKFramework/Core/RequestProofs.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Platform/MessageAuthentication.h>

AccessToken::AccessToken() : _text(ZK::AccessKey::makeNonce()) {}

AccessToken::AccessToken(const std::string& earlier) {
    if (ZK::AccessKey::isNonce(earlier))
        _text = earlier;
    else
        *this = AccessToken();
}

AccessToken::Verdict AccessToken::check(const ZK::ServerRequest& request) const {
    // A token that could not be made refuses every request.
    if (_text.empty())
        return Verdict::Refused;
    std::string shown;
    // A header that is present decides alone: a wrong one is not retried against the proofs.
    if (request.findHeader(Header, shown))
        return ZK::Platform::equalInConstantTime(_text, shown) ? Verdict::Allowed : Verdict::Refused;
    if (!_proofs)
        return Verdict::Refused;
    switch (_proofs->check(request)) {
    case ZK::RequestProofs::Verdict::Valid:
        return Verdict::Allowed;
    case ZK::RequestProofs::Verdict::Busy:
        return Verdict::Busy;
    case ZK::RequestProofs::Verdict::Missing:
    case ZK::RequestProofs::Verdict::Refused:
        break;
    }
    return Verdict::Refused;
}
