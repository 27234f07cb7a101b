#pragma once

#include <ZKFramework/Json/Elements.h>
#include <ZKFramework/Json/Exception.h>

#include <istream>
#include <string_view>

namespace json {

// Reads one JSON object, with nothing but white space (space, tab, line feed,
// vertical tab, form feed, carriage return) after it. Strings take the
// escapes `\"` `\/` `\\` `\b` `\f` `\n` `\r` `\t` and `\u` with four hex digits (either
// case), whose code point is stored as UTF-8: an escaped high surrogate
// followed by an escaped low one makes one code point, a surrogate without
// its partner becomes U+FFFD. Every other byte, control bytes and bytes that
// are not UTF-8 included, stands for itself. A member name may occur only
// once per object. A number is what a decimal conversion of its characters
// gives (01, 1. and -.5 included); one too large for a double is refused, one
// too small becomes zero. Every number read has precision 20. The first fault
// in reading order is the one reported; on failure the target object is left
// as it was.
class Reader {
public:
    // A character sequence that is no token.
    class ScanException : public Exception {
    public:
        using Exception::Exception;
    };

    // Tokens in the wrong order, a bad number, a duplicate member name.
    class ParseException : public Exception {
    public:
        using Exception::Exception;
    };

    // Objects and arrays nested deeper than this are refused, so that no
    // input can exhaust the stack of the reader, the writer or a destructor.
    static constexpr int kMaxDepth = 512;

    // Reads the whole stream.
    static void Read(Object& object, std::istream& in);
    // Reads the whole text.
    static void Read(Object& object, std::string_view text);
};

} // namespace json
