#pragma once

#include <string>

namespace ZK::Platform {

// Copies the content and permission bits of a regular file into a new file
// at target, which must not exist yet. On any failure nothing is left at
// target and the result is false; an existing target is never touched.
bool copyToNewFile(const std::string& source, const std::string& target);

} // namespace ZK::Platform
