/*
 * Turns arbitrary bytes into text a log line can show. One walk over UTF-8 steps keeps well-formed
 * multi-byte characters, hex-escapes malformed steps and C1 controls byte by byte, and maps each
 * one-byte character to a backslash letter, a hex escape or itself. quotedForLog and escapedForLog
 * share that walk and differ only in the surrounding quotes and whether the double quote is
 * escaped.
 */
#include <ZKFramework/Logging/QuotedForLog.h>

#include <ZKFramework/Utf8.h>

namespace ZK {

namespace {

void appendHexEscapes(std::string& out, const char* bytes, std::size_t length) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // High nibble first: the byte 0x1B becomes \x1b.
        const char escape[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
        out.append(escape, 4);
    }
}

// The escape letter of a one-byte character, 0 when it is written as it is
// and 'x' when it is written in hex.
char escapeLetter(unsigned char byte) {
    switch (byte) {
    case '"':
    case '\\':
        return static_cast<char>(byte);
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    default:
        // Any other byte below space, and DEL, go to hex; 0x07 gives 'x' and so \x07.
        return byte < 0x20 || byte == 0x7F ? 'x' : 0;
    }
}

bool isC1Control(const char* sequence, std::size_t length) {
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, so a two-byte step led by 0xC2 with a second
    // byte below 0xA0 is a C1 control.
    return length == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) < 0xA0;
}

} // namespace

namespace {

// Appends text escaped as quotedForLog describes; the double quote is
// escaped only inside quotes.
void appendEscaped(std::string& out, std::string_view text, bool inQuotes) {
    const char* const end = text.data() + text.size();
    for (const char* p = text.data(); p != end;) {
        const Utf8Step step = utf8StepAt(p, end);
        if (!step.wellFormed || isC1Control(p, step.length)) {
            appendHexEscapes(out, p, step.length);
        } else if (step.length > 1) {
            out.append(p, step.length);
        } else if (const char letter = escapeLetter(static_cast<unsigned char>(*p)); letter == 'x') {
            appendHexEscapes(out, p, 1);
        } else if (letter != 0 && (inQuotes || letter != '"')) {
            out += '\\';
            out += letter;
        } else {
            out += *p;
        }
        p += step.length;
    }
}

} // namespace

std::string quotedForLog(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    appendEscaped(quoted, name, true);
    quoted += '"';
    return quoted;
}

std::string escapedForLog(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    appendEscaped(escaped, text, false);
    return escaped;
}

} // namespace ZK
