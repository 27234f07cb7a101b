#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZK::Platform {

// The size of a file system and the room left on it for this user.
struct DiskSpace {
    std::uint64_t capacity = 0;
    std::uint64_t available = 0;
    // The errno of a failed call (ETIMEDOUT for a mount that did not answer).
    int error = 0;
};

enum class DiskSpaceStatus {
    Known,      // the figures were read
    Failed,     // statvfs failed (error says why)
    TimedOut,   // no answer in time: this call left a thread waiting on the mount
    StillStuck, // an earlier call on the same mount still waits: answered at once
};

// How long a statvfs may take before its mount counts as not answering.
constexpr std::chrono::milliseconds kDiskSpaceDeadline(2000);

// The figures of the file system that holds path, from a statvfs on a thread
// of its own: a mount whose server or daemon has stopped answering would
// otherwise hold the caller in the kernel for as long as it likes. When no
// answer comes within the deadline, the figures stay unknown and the thread
// is left to finish on its own, holding only state it shares with no one who
// may go away. While it waits, further calls for the same mount (the mount
// table's entry holding path) answer StillStuck at once rather than sending
// more threads after it; once it returns, the next call tries again.
DiskSpaceStatus readDiskSpace(const std::string& path, DiskSpace& out,
                              std::chrono::milliseconds deadline = kDiskSpaceDeadline);

// The same for a mount point: its own mount, so the table is not read.
DiskSpaceStatus readMountDiskSpace(const std::string& mountPoint, DiskSpace& out,
                                   std::chrono::milliseconds deadline = kDiskSpaceDeadline);

// The figures of several mount points, read one after another on one thread
// (two share them for many mounts) rather than a thread each, every one
// within the deadline: after a mount that does not answer (TimedOut), the
// rest of its thread's share are read on a new thread, and a mount whose
// call is still stuck answers StillStuck at once. out[i] and the i-th status
// belong to mountPoints[i]. meanwhile, when given, runs once on the calling
// thread while the threads read, so the caller's own work overlaps the
// calls; the time it takes counts against the readings' deadline.
std::vector<DiskSpaceStatus> readMountsDiskSpace(const std::vector<std::string>& mountPoints,
                                                 std::vector<DiskSpace>& out,
                                                 std::chrono::milliseconds deadline = kDiskSpaceDeadline,
                                                 const std::function<void()>& meanwhile = {});

} // namespace ZK::Platform
