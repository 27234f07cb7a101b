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
// relative or holds a NUL.
std::uint16_t normalise(const std::string& path, std::string& out);
// 0 when the path exists, 404 when it does not, 403 when the system denies
// looking at it.
std::uint16_t checkExists(const std::string& path);
// The normalised path a request body names under member: "<member>Bytes",
// the path's bytes percent-encoded (names that are not UTF-8 travel so),
// when the body has it, else the string member. 400 when the body has
// neither or the path does not normalise.
std::uint16_t fromBody(const json::Object& body, const std::string& member, std::string& out);

} // namespace HostPaths
