#include "resources/AccessToken.h"

#include "Core/ServerRequest.h"
#include "Platform/SecureRandom.h"
#include "Url/Url.h"

#include <boost/algorithm/string/predicate.hpp>

#include <map>

namespace {

const char TokenHeader[] = "X-Quorvane-Token";
const char TokenParameter[] = "token";

bool tokenParameter(const ZK::Url& url, std::string& out) {
    std::map<std::string, std::string> parameters;
    url.getQueryParameters(parameters, true);
    const auto found = parameters.find(TokenParameter);
    if (found == parameters.end())
        return false;
    out = found->second;
    return true;
}

} // namespace

AccessToken::AccessToken() {
    unsigned char bytes[16];
    if (!ZK::Platform::fillSecureRandom(bytes, sizeof bytes))
        return;
    static const char digits[] = "0123456789abcdef";
    for (unsigned char byte : bytes) {
        _text += digits[byte >> 4];
        _text += digits[byte & 0xf];
    }
}

AccessToken::AccessToken(const std::string& earlier) {
    const bool wellFormed =
        earlier.size() == 32 && earlier.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (wellFormed)
        _text = earlier;
    else
        *this = AccessToken();
}

bool AccessToken::matches(const std::string& candidate) const {
    // The length is no secret (always 32); the content is compared whole.
    if (_text.empty() || candidate.size() != _text.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < _text.size(); ++i)
        difference |= static_cast<unsigned char>(_text[i] ^ candidate[i]);
    return difference == 0;
}

bool AccessToken::isCarriedBy(const ZK::ServerRequest& request) const {
    for (const auto& header : request.getHeaders()) {
        if (boost::algorithm::iequals(header.first, TokenHeader))
            return matches(header.second);
    }
    std::string value;
    return tokenParameter(request.getUrl(), value) && matches(value);
}

bool AccessToken::isCarriedByTarget(const std::string& target) const {
    // The target is a path with its query; a base makes it a URL to parse.
    if (target.empty() || target[0] != '/')
        return false;
    std::string value;
    return tokenParameter(ZK::Url("ws://localhost" + target), value) && matches(value);
}
