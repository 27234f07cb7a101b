#pragma once

#include <cstddef>

namespace ZK::Platform {

// Writes all size bytes of data to the blocking descriptor fd, going on
// after interrupted and short writes; false on an error.
bool writeAll(int fd, const char* data, std::size_t size);

} // namespace ZK::Platform
