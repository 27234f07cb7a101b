#pragma once

#include <cstddef>
#include <string>

namespace ZK::Platform {

// Fills buffer with length bytes from the system's cryptographic random
// source; false when the source cannot give them (the buffer is then not to
// be used).
bool fillSecureRandom(void* buffer, std::size_t length);
// 2 * bytes lower-case hex digits from that source (bytes at most 64);
// empty when it fails.
std::string secureRandomHex(std::size_t bytes);

} // namespace ZK::Platform
