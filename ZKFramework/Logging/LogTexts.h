#pragma once

// The logger's fixed texts: the line format that log readers parse, and the
// names it gives. Referenced by name; tests pin each one byte for byte.
namespace ZK::LogText {

// strftime pattern of a line's local time. The two-digit year and the
// trailing space (the one before the level tag) are the system's fixed format.
inline constexpr const char* TimestampFormat = "%y-%m-%d %H:%M:%S ";
// Level tags, each with its trailing space.
inline constexpr const char* DebugTag = "[DBG] ";
// The tag of an information line.
inline constexpr const char* InfoTag = "[INF] ";
// The tag of a warning.
inline constexpr const char* WarningTag = "[WRN] ";
// The tag of an error.
inline constexpr const char* ErrorTag = "[ERR] ";
// The tag of a critical error.
inline constexpr const char* CriticalTag = "[CRT] ";
// Between the component name and the message.
inline constexpr const char* NameSeparator = ": ";

// The error thrown when the logger cannot be made.
inline constexpr const char* CannotConstruct = "Could not construct logger";
// The component on which a build without assertions reports ignored misuse.
inline constexpr const char* AssertComponent = "Assert";

// The older generation of a log file: stem, this, extension. The system's
// fixed naming keeps the dot for a name without extension ("server_1.").
inline constexpr const char* RotatedSuffix = "_1.";

} // namespace ZK::LogText
