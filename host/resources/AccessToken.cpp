#include "resources/AccessToken.h"

#include "Core/AccessKey.h"
#include "Core/RequestProofs.h"
#include "Core/ServerRequest.h"
#include "Platform/MessageAuthentication.h"

#include <boost/algorithm/string/predicate.hpp>

AccessToken::AccessToken() : _text(ZK::AccessKey::makeNonce()) {}

AccessToken::AccessToken(const std::string& earlier) {
    if (ZK::AccessKey::isNonce(earlier))
        _text = earlier;
    else
        *this = AccessToken();
}

AccessToken::Verdict AccessToken::check(const ZK::ServerRequest& request) const {
    if (_text.empty())
        return Verdict::Refused;
    for (const auto& header : request.getHeaders()) {
        if (boost::algorithm::iequals(header.first, Header))
            return ZK::Platform::equalInConstantTime(_text, header.second) ? Verdict::Allowed
                                                                           : Verdict::Refused;
    }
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
