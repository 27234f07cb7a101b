/*
 * Decides whether a request shows the access secret, either directly in a named header or through
 * a proof made with the AccessKey. The request-taking check pulls the method, port, target and
 * proof header from a ServerRequest and hands them to the part-wise check, which looks first at
 * the proof header, then at the target's last query parameter as a request proof, then as a link
 * proof. Request proofs pass format, clock-window and key checks before their nonce is recorded
 * under _lock in both _seen and _forgetOrder, which forgetStale trims at the start of each later
 * store step. Link proofs are checked against their expiry alone and leave no state.
 */
#include <ZKFramework/Core/RequestProofs.h>

#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/ServerRequest.h>

#include <cstdlib>

namespace ZK {

namespace {

// At most 12 digits, so strtoll in secondsOf cannot overflow; an empty stamp or expiry is refused
// here.
bool isDecimal(const std::string& text) {
    return !text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Exactly 64 lowercase hex characters; uppercase hex is refused.
bool isProof(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Only called on text that passed isDecimal, so the whole string is digits and the end pointer is
// not needed.
std::time_t secondsOf(const std::string& decimal) {
    return static_cast<std::time_t>(std::strtoll(decimal.c_str(), nullptr, 10));
}

// What follows "scheme://host:port" in a URL: the request target.
std::string targetOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
    return path == std::string::npos ? std::string("/") : url.substr(path);
}

// A proof carried as the target's last query parameter name: its value in
// value, the target without it in signedTarget.
bool takeLastParameter(const std::string& target, const char* name, std::string& value,
                       std::string& signedTarget) {
    const std::string key = std::string(name) + "=";
    const std::size_t query = target.find('?');
    if (query == std::string::npos)
        return false;
    // The parameter counts only if it is the final one: the last '?' or '&' must lie at or after
    // the query's '?' and be followed directly by "name=". For "/ws?x=1&zkf_proof=P" value becomes
    // "P" and signedTarget "/ws?x=1", so verification covers the target without the proof itself.
    const std::size_t last = target.find_last_of("?&");
    if (last < query || target.compare(last + 1, key.size(), key) != 0)
        return false;
    value = target.substr(last + 1 + key.size());
    signedTarget = target.substr(0, last);
    return true;
}

} // namespace

RequestProofs::RequestProofs(std::shared_ptr<const AccessKey> key, Limits limits)
    : _key(std::move(key)), _limits(limits) {}

RequestProofs::Access RequestProofs::checkAccess(const ServerRequest& request,
                                                 const std::string& secretHeader) {
    std::string shown;
    // An empty secretHeader skips the lookup, leaving proofs as the only way in.
    if (!secretHeader.empty() && request.findHeader(secretHeader, shown))
        return _key->isSecret(shown) ? Access::Allowed : Access::Refused;
    // Missing and Refused both end in Access::Refused below.
    switch (check(request)) {
    case Verdict::Valid:
        return Access::Allowed;
    case Verdict::Busy:
        return Access::Busy;
    case Verdict::Missing:
    case Verdict::Refused:
        break;
    }
    return Access::Refused;
}

RequestProofs::Verdict RequestProofs::check(const ServerRequest& request) {
    std::string proof;
    // An absent header leaves proof empty, which the part-wise check reads as no header.
    request.findHeader(ProofHeader, proof);
    return check(MethodCodes::nameOf(request.getMethodCode()), request.getUrl().getPort(),
                 targetOf(request.getUrl().toString()), proof, std::time(nullptr));
}

RequestProofs::Verdict RequestProofs::check(const std::string& method, std::uint16_t port,
                                            const std::string& target, const std::string& proofHeader,
                                            std::time_t now) {
    // Without a key that is set, every request, even one with no proof at all, is Refused rather
    // than Missing.
    if (!_key || !_key->isSet())
        return Verdict::Refused;
    // A header proof takes precedence; the query is then not examined.
    if (!proofHeader.empty())
        return checkRequestProof(method, port, target, proofHeader, now);
    std::string proof, signedTarget;
    if (takeLastParameter(target, ProofParameter, proof, signedTarget))
        return checkRequestProof(method, port, signedTarget, proof, now);
    if (takeLastParameter(target, LinkParameter, proof, signedTarget))
        return checkLinkProof(method, port, signedTarget, proof, now);
    return Verdict::Missing;
}

RequestProofs::Verdict RequestProofs::checkRequestProof(const std::string& method, std::uint16_t port,
                                                        const std::string& target, const std::string& proof,
                                                        std::time_t now) {
    // stamp.nonce.proof
    const std::size_t first = proof.find('.');
    // Two dots are required; "a.b" or no dot is Refused. Anything after the second dot, further
    // dots included, becomes the mac, which isProof then rejects.
    const std::size_t second = first == std::string::npos ? first : proof.find('.', first + 1);
    if (second == std::string::npos)
        return Verdict::Refused;
    const std::string stamp = proof.substr(0, first);
    const std::string nonce = proof.substr(first + 1, second - first - 1);
    const std::string mac = proof.substr(second + 1);
    if (!isDecimal(stamp) || !AccessKey::isNonce(nonce) || !isProof(mac))
        return Verdict::Refused;
    const std::time_t stamped = secondsOf(stamp);
    // The stamp may lie up to window seconds either side of now: with window 30 and now 1000,
    // stamps 970 to 1030 pass.
    if (std::llabs(static_cast<long long>(now - stamped)) > _limits.window.count())
        return Verdict::Refused;
    // Verification runs before the nonce store is touched, so only proofs made with the key are
    // remembered or can make the store Busy.
    if (!_key->verify(mac, AccessKey::Kind::Request, port, method, target, stamp, nonce))
        return Verdict::Refused;
    std::lock_guard<std::mutex> lock(_lock);
    // Pruning first keeps nonces whose stamps have left the window from counting against
    // maxRemembered; reusing such a proof already fails the window check above.
    forgetStale(now);
    if (_seen.count(nonce) != 0)
        return Verdict::Refused;
    // A full store answers Busy instead of evicting, so a remembered nonce is not dropped before
    // its forget time.
    if (_seen.size() >= _limits.maxRemembered)
        return Verdict::Busy;
    _seen.insert(nonce);
    // The forget time is the stamp plus the window, the last second the same proof could still
    // pass: stamp 1000 and window 30 give 1030, dropped once now exceeds 1030.
    _forgetOrder.emplace_back(stamped + _limits.window.count(), nonce);
    return Verdict::Valid;
}

RequestProofs::Verdict RequestProofs::checkLinkProof(const std::string& method, std::uint16_t port,
                                                     const std::string& target, const std::string& proof,
                                                     std::time_t now) const {
    // expiry.proof
    const std::size_t dot = proof.find('.');
    // Link proofs are accepted only for GET.
    if (dot == std::string::npos || method != "GET")
        return Verdict::Refused;
    const std::string expiry = proof.substr(0, dot);
    const std::string mac = proof.substr(dot + 1);
    if (!isDecimal(expiry) || !isProof(mac))
        return Verdict::Refused;
    const std::time_t expires = secondsOf(expiry);
    // The expiry must be no earlier than now and at most longestLink ahead: with now 1000 and 600
    // seconds, 1000 to 1600 pass.
    if (expires < now || expires > now + _limits.longestLink.count())
        return Verdict::Refused;
    // Links carry no nonce and nothing is remembered, so a link proof can be reused until it
    // expires; verify gets an empty nonce.
    return _key->verify(mac, AccessKey::Kind::Link, port, method, target, expiry, std::string())
               ? Verdict::Valid
               : Verdict::Refused;
}

void RequestProofs::forgetStale(std::time_t now) {
    // Pops from the front while the front entry's forget time is before now; the first entry whose
    // time is now or later stops the sweep.
    while (!_forgetOrder.empty() && _forgetOrder.front().first < now) {
        _seen.erase(_forgetOrder.front().second);
        _forgetOrder.pop_front();
    }
}

} // namespace ZK
