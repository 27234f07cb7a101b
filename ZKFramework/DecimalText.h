#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZK {

// A number written in decimal digits alone (no sign, no blank), of at most
// maxDigits digits (at most 19, so it cannot overflow); false for anything
// else, leaving value as it was.
inline bool readDecimal(const std::string& text, std::size_t maxDigits, std::uint64_t& value) {
    if (text.empty() || text.size() > maxDigits || maxDigits > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

} // namespace ZK
