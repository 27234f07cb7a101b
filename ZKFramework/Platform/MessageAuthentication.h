#pragma once

#include <string>

namespace ZK::Platform {

// HMAC-SHA-256 of message under key, as 64 lower-case hex digits; false (out
// empty, why in error) when the system's crypto library cannot be loaded.
// The library (OpenSSL's libcrypto) is loaded on the first call: a server
// that checks no proof never maps it.
bool hmacSha256Hex(const std::string& key, const std::string& message, std::string& out, std::string& error);

// Whether a and b are equal, in time that depends on their lengths only
// (never on where they differ).
bool equalInConstantTime(const std::string& a, const std::string& b);

} // namespace ZK::Platform
