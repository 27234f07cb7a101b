/*
 * Steps through bytes one UTF-8 sequence at a time, judging each by its lead byte, how many
 * continuation bytes that lead takes and the range the first one must fall in. Validation walks
 * the text with that step and stops at the first ill-formed piece. Repair walks it the same way,
 * copying well-formed sequences and putting U+FFFD in place of each ill-formed piece. Encoding
 * goes the other way, packing a code point into one to four bytes by its size.
 */
#include <ZKFramework/Utf8.h>

namespace ZK {

namespace {

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

} // namespace

Utf8Step utf8StepAt(const char* p, const char* end) {
    const auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80)
        return {1, true};
    // The continuation bytes a lead byte takes, and the range its first one
    // must lie in: narrower after E0, ED, F0 and F4, which would otherwise
    // start overlong forms, surrogates or code points beyond U+10FFFF.
    std::size_t continuations = 0;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only start overlong two-byte forms; they, the
    // continuation bytes 80 to BF and F5 to FF all fall through to the single ill-formed byte
    // below.
    if (inRange(lead, 0xC2, 0xDF)) {
        continuations = 1;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        continuations = 2;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        continuations = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t length = 1;
    // length counts the lead plus the continuations checked so far. For E2 82 AC both
    // continuations lie in 80 to BF and the step is 3 bytes. For E0 80, 80 lies below A0, so the
    // step is {1, false} and 80 is then read as its own ill-formed byte.
    for (; length <= continuations; ++length) {
        if (p + length == end || !inRange(static_cast<unsigned char>(p[length]), low, high))
            return {length, false};
        // Only the first continuation has a narrowed range; the later ones take any of 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    return {length, true};
}

bool isValidUtf8(std::string_view text) {
    const char* const end = text.data() + text.size();
    for (const char* p = text.data(); p != end;) {
        const Utf8Step step = utf8StepAt(p, end);
        if (!step.wellFormed)
            return false;
        p += step.length;
    }
    return true;
}

std::string toValidUtf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    const char* const end = text.data() + text.size();
    for (const char* p = text.data(); p != end;) {
        const Utf8Step step = utf8StepAt(p, end);
        if (step.wellFormed)
            result.append(p, step.length);
        else
            result += kReplacementCharacter;
        // An ill-formed step moves past its whole piece, so a truncated E2 82 at the end becomes
        // one U+FFFD, not two.
        p += step.length;
    }
    return result;
}

// For U+20AC: E0 | 2 = E2, 80 | (0x82 & 3F) = 82, 80 | 2C = AC, giving E2 82 AC.
void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

} // namespace ZK
