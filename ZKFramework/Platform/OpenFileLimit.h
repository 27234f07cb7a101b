#pragma once

#include <cstddef>

namespace ZK::Platform {

// Raises the process's soft limit of open descriptors to its hard limit (a
// server holds one per connection, and the common soft limit of 1024 is far
// below what the system allows) and returns the soft limit in force
// afterwards.
std::size_t raiseOpenFileLimit();

} // namespace ZK::Platform
