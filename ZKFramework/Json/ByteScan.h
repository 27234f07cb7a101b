#pragma once

// Scans text eight bytes at a time, as little-endian words: each test sets
// the high bit of every byte it flags. The lowest flag of a test is exact;
// flags above it may not be, so a scan stops at the lowest.

#include <cstdint>
#include <cstring>

namespace json::detail {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a word is its lowest");

constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Flags the bytes of word below limit (at most 0x80).
constexpr std::uint64_t bytesBelow(std::uint64_t word, unsigned char limit) {
    return (word - kEachByte * limit) & ~word & kHighBits;
}

// Flags the bytes of word equal to c.
constexpr std::uint64_t bytesEqual(std::uint64_t word, char c) {
    return bytesBelow(word ^ (kEachByte * static_cast<unsigned char>(c)), 1);
}

// The first byte from p on that matches, or end: whole words while
// flags(word) flags none of their bytes, then byte by byte with matches.
template <typename Flags, typename Matches>
const char* findFirst(const char* p, const char* end, Flags flags, Matches matches) {
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (const std::uint64_t found = flags(word))
            return p + __builtin_ctzll(found) / 8;
    }
    while (p != end && !matches(*p))
        ++p;
    return p;
}

} // namespace json::detail
