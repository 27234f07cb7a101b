#pragma once

#include <cstddef>
#include <string>

namespace ZK {

// The value of one hex digit of either case, -1 for any other character.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Appends the bytes as lower-case hex digits, two a byte.
inline void appendLowerHex(std::string& out, const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    out.reserve(out.size() + 2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xf];
    }
}

} // namespace ZK
