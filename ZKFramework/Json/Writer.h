#pragma once

#include <ZKFramework/Json/Elements.h>

#include <ostream>
#include <string>

namespace json {

// Writes JSON text: members and array elements one per line, indented by
// tabs to their depth, " : " between name and value, no line break after the
// closing brace. Strings escape the double quote, backslash, backspace, form
// feed, line feed, carriage return and tab with a backslash and one letter,
// and every other byte below 0x20 as `\u00` and two lower-case hex digits;
// every other byte (UTF-8 or not) is written as it is. Numbers use general
// notation with their precision as the count of significant digits; a NaN or
// an infinity, which JSON cannot spell, is written as null.
class Writer {
public:
    // Writes the object and flushes the stream.
    static void Write(const Object& object, std::ostream& out);
    // Appends the object's text.
    static void Write(const Object& object, std::string& out);
};

} // namespace json
