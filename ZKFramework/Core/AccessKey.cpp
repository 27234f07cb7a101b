/*
 * Proofs are signed over a fixed line layout: prove joins a version line, the kind's name, the
 * port and the request parts with newlines and signs them under the secret. verify remakes that
 * proof and compares it in constant time, and the nonce helpers make and check 32-hex-digit
 * nonces.
 */
#include <ZKFramework/Core/AccessKey.h>

#include <ZKFramework/Platform/MessageAuthentication.h>
#include <ZKFramework/Platform/SecureRandom.h>

namespace ZK {

namespace {

const char* kindName(AccessKey::Kind kind) {
    switch (kind) {
    case AccessKey::Kind::Server:
        return "server";
    case AccessKey::Kind::Request:
        return "request";
    case AccessKey::Kind::Link:
        return "link";
    }
    return "";
}

} // namespace

bool AccessKey::isSecret(const std::string& candidate) const {
    return isSet() && Platform::equalInConstantTime(_secret, candidate);
}

std::string AccessKey::prove(Kind kind, std::uint16_t port, const std::string& method,
                             const std::string& target, const std::string& stamp,
                             const std::string& nonce) const {
    if (!isSet())
        return std::string();
    std::string message = "zkf1\n";
    message.append(kindName(kind)).append("\n").append(std::to_string(port)).append("\n");
    message.append(method).append("\n").append(target).append("\n").append(stamp).append("\n").append(nonce);
    std::string proof, ignored;
    Platform::hmacSha256Hex(_secret, message, proof, ignored);
    return proof;
}

bool AccessKey::verify(const std::string& proof, Kind kind, std::uint16_t port, const std::string& method,
                       const std::string& target, const std::string& stamp, const std::string& nonce) const {
    const std::string expected = prove(kind, port, method, target, stamp, nonce);
    // An empty expected proof (no secret, or no proof made) refuses every candidate, so an empty
    // proof can never pass as the match of an empty expectation.
    return !expected.empty() && Platform::equalInConstantTime(expected, proof);
}

bool AccessKey::isNonce(const std::string& text) {
    // For example, 32 characters from 0-9 and a-f pass, while an upper-case 'A' or a string of 31
    // characters fails.
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string AccessKey::makeNonce() {
    // 16 random bytes give the 32 hex digits that isNonce accepts.
    return Platform::secureRandomHex(16);
}

} // namespace ZK
