#pragma once

#include <string>

namespace ZK::Platform {

// The MIME type of a file from its name and its first bytes (GIO's guess,
// which weighs both: a ".txt" holding a PNG's bytes is an image); the type
// of arbitrary bytes, "application/octet-stream", when GIO cannot be
// loaded or knows no better.
std::string guessContentType(const std::string& name, const std::string& head);

} // namespace ZK::Platform
