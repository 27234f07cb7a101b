#pragma once

#include <ZKFramework/Platform/WakeupEvent.h>

#include <memory>
#include <string>

namespace ZK::Platform {

// Tells when a mount table may have changed: its descriptor becomes readable,
// and consume() takes the notice so the next wait blocks again.
class MountTableWatch {
public:
    virtual ~MountTableWatch() = default;
    // Readable when the table may have changed.
    virtual int descriptor() const = 0;
    // Takes the notice.
    virtual void consume() = 0;
};

// Watches this process's mount table through libmount's kernel monitor.
// Null, with a reason in error, when the monitor cannot be set up.
std::unique_ptr<MountTableWatch> watchProcessMountTable(std::string& error);

// Watches a mountinfo-format file for being rewritten or replaced (written
// and closed, or renamed into place), through inotify on its folder: any file
// of that folder written counts as a possible change.
std::unique_ptr<MountTableWatch> watchMountInfoFile(const std::string& path, std::string& error);

// How a wait for a change ended.
enum class WaitResult { Changed, Stopped, Failed };

// True when a change notice is waiting, which it takes, or when the watch
// failed and so may have missed one; never blocks.
bool takePendingChange(MountTableWatch& watch);

// Blocks until the table may have changed or the stop event is raised; the
// stop event wins when both are ready.
WaitResult waitForChangeOrStop(const MountTableWatch& watch, const WakeupEvent& stop);

} // namespace ZK::Platform
