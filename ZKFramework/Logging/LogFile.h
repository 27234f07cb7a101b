#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace ZK {

// Log files grow to this size; a larger file is rotated when it is opened.
constexpr std::uintmax_t kLogFileRotationSize = 9437184;

// Name of the single older generation of a log file: server.log in /var/log
// gives /var/log/server_1.log, a name without extension gives server_1.
std::string rotatedLogFileName(const std::string& path);

// Opens path for appending: creates its folder tree and rotates an over-size
// file first. Returns null when the path has no folder part or anything fails.
std::unique_ptr<std::ofstream> openLogFile(const std::string& path);

} // namespace ZK
