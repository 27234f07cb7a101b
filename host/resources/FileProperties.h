#pragma once

#include <ZKFramework/Core/Answer.h>

#include <chrono>
#include <string>

// The properties of one item, as a file manager's properties dialog shows
// them: GET /files/details?path=P. The path is walked as every request's is;
// a final link is described as the link it is, with its target. Runs on the
// file-system pool: every call is a MountCall, a folder's items are counted
// in one pass (stopped by the work's abort flag), and the free space of the
// file system is waited for at most SpaceDeadline.
namespace FileProperties {

constexpr std::chrono::milliseconds SpaceDeadline{2000};
// The bytes of a file's content its type is guessed from (with its name).
constexpr std::size_t TypeHeadBytes = 4096;

// The answer: the record of its members (see docs), or an error.
ZK::Answer describe(const std::string& path);

} // namespace FileProperties
