#pragma once

#include <cstdint>
#include <string>

namespace json {
class Object;
}

// The paths clients name: absolute, without NUL, normalised ("." and ".."
// resolved by their text, repeated and trailing separators dropped).
namespace HostPaths {

// 0 with the normalised path in out, or 400 for a path that is empty,
// relative, holds a NUL or is PATH_MAX bytes or longer.
std::uint16_t normalise(const std::string& path, std::string& out);
// 0 when the path exists, 404 when it does not, 403 when the system denies
// looking at it.
std::uint16_t checkExists(const std::string& path);
// The status for a failure of the system's: 404 for an item that is not
// there (or a path that leads nowhere), 403 for one the system denies, else
// 500.
std::uint16_t statusOfError(int error);
// The normalised path a request body names under member: "<member>Bytes",
// the path's bytes percent-encoded (names that are not UTF-8 travel so),
// when the body has it, else the string member. 400 when the body has
// neither or the path does not normalise.
std::uint16_t fromBody(const json::Object& body, const std::string& member, std::string& out);

} // namespace HostPaths
