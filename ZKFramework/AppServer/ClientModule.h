#pragma once

#include <string>

namespace ZK {

// Where every server serves the browser client module (client/client.js,
// built into the framework so a host's content needs no copy of it).
constexpr const char ClientModulePath[] = "/content/zkf/client.js";

// The module's text.
const std::string& clientModuleText();

} // namespace ZK
