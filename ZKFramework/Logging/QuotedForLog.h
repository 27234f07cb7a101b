#pragma once

#include <string>
#include <string_view>

namespace ZK {

// A name (a path, a file name) as a log line shows it: between double
// quotes, with the double quote and the backslash escaped by a backslash,
// line feed, carriage return and tab as `\n`, `\r` and `\t`, and as `\x` and two
// lower-case hex digits every other control byte, DEL, each byte of a C1
// control character (U+0080 to U+009F) and each byte that is not part of
// well-formed UTF-8. So a name can neither end the line early nor pass
// terminal escapes, and the bytes it stands for can be told back from it.
//
//     log->info("Copied ", quotedForLog(from), " to ", quotedForLog(to));
std::string quotedForLog(std::string_view name);

// A text made of fixed words and pieces of what a client sent (an error
// message that names a character or a token of the message) as a log line
// shows it: escaped as quotedForLog escapes, the double quote left as it
// is, without quotes around it.
//
//     log->error("Unexpected exception:", escapedForLog(error.what()));
std::string escapedForLog(std::string_view text);

} // namespace ZK
