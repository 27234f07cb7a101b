#pragma once

#include <cstddef>
#include <cstdint>

namespace ZK {

// The 16-byte header in front of every reply on the pipe, little-endian:
// "QVMK", a type byte, a reserved zero byte, a signed 16-bit error code and
// the 64-bit length of the body that follows. A client may send one in the
// same layout ahead of a request.
struct IpcHeader {
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint8_t kReplyType = 4;
    static constexpr std::uint8_t kRequestType = 1;

    std::uint8_t type = kReplyType;
    std::int16_t errorCode = 0;
    std::uint64_t messageLength = 0;

    // Writes kSize bytes.
    void encode(char* out) const;
    // Reads kSize bytes; false when they do not begin with "QVMK".
    bool decode(const char* in);
};

} // namespace ZK
