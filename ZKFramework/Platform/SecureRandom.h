#pragma once

#include <cstddef>

namespace ZK::Platform {

// Fills buffer with length bytes from the system's cryptographic random
// source; false when the source cannot give them (the buffer is then not to
// be used).
bool fillSecureRandom(void* buffer, std::size_t length);

} // namespace ZK::Platform
