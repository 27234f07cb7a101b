#pragma once

#include <string>

namespace ZK::Platform {

// Gives the calling thread the name that debuggers and process listings show,
// cut to the system's limit of 15 bytes.
void setCurrentThreadName(const std::string& name);
std::string getCurrentThreadName();

} // namespace ZK::Platform
