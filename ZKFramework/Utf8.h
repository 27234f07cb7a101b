#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ZK {

// U+FFFD, which stands in for bytes that are not UTF-8.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One step through text that may not be UTF-8.
struct Utf8Step {
    // Bytes the step covers, at least 1.
    std::size_t length;
    // True for one well-formed sequence; false for the longest start of a
    // well-formed sequence found there (a single byte when none), which
    // counts as one ill-formed piece.
    bool wellFormed;
};

// The step at p; p must lie before end.
Utf8Step utf8StepAt(const char* p, const char* end);

// Whether text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// The text with each ill-formed piece replaced by U+FFFD; valid text comes
// back unchanged.
std::string toValidUtf8(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void appendUtf8(std::string& out, char32_t codePoint);

} // namespace ZK
