/*
 * Makes the token's text or keeps an earlier one, and hands each check to the shared RequestProofs
 * once setProofs has given it those proofs and the header name.
 */
#include <ZKFramework/Core/AccessToken.h>

#include <ZKFramework/Core/AccessKey.h>

namespace ZK {

AccessToken::AccessToken() : _text(AccessKey::makeNonce()) {}

AccessToken::AccessToken(const std::string& earlier)
    : _text(AccessKey::isNonce(earlier) ? earlier : AccessKey::makeNonce()) {}

void AccessToken::setProofs(std::shared_ptr<RequestProofs> proofs, std::string header) {
    _proofs = std::move(proofs);
    _header = std::move(header);
}

AccessToken::Verdict AccessToken::check(const ServerRequest& request) const {
    // With no text or no proofs, every request is refused.
    if (_text.empty() || !_proofs)
        return Verdict::Refused;
    return _proofs->checkAccess(request, _header);
}

} // namespace ZK
