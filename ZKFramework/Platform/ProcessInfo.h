#pragma once

#include <string>

namespace ZK::Platform {

// The running executable's absolute path; empty when it cannot be read.
std::string executablePath();

// The user the process runs as (its effective user id).
unsigned currentUserId();

} // namespace ZK::Platform
