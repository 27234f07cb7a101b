#include "Platform/DiskSpace.h"

#include "Platform/MountTable.h"
#include "Platform/ThreadName.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ZK::Platform {

namespace {

// One statvfs, shared by its thread and its caller.
struct PendingCall {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    DiskSpace space;
};

// The calls that have outlived their deadline, by mount point. Its lock and
// a call's lock are never held together.
struct StuckCalls {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<PendingCall>> byMount;
};

StuckCalls& stuckCalls() {
    // Never destroyed: a thread left in the kernel may return while the
    // process exits.
    static StuckCalls* const calls = new StuckCalls;
    return *calls;
}

// Reading the mount table never touches the mounted file systems.
std::string mountHolding(const std::string& path) {
    std::vector<MountEntry> table;
    std::string error;
    if (!path.empty() && path[0] == '/' && readMountTable(processMountInfoPath(), table, error)) {
        if (const MountEntry* mount = findMountHolding(table, path))
            return mount->target;
    }
    return path;
}

void answer(PendingCall& call, const DiskSpace& space) {
    {
        std::lock_guard<std::mutex> lock(call.lock);
        call.done = true;
        call.space = space;
    }
    call.answered.notify_all();
}

// A stuck call that returns lets the next call for its mount try again.
void forgetStuck(const std::string& mount, const std::shared_ptr<PendingCall>& call) {
    StuckCalls& calls = stuckCalls();
    std::lock_guard<std::mutex> lock(calls.lock);
    const auto found = calls.byMount.find(mount);
    if (found != calls.byMount.end() && found->second == call)
        calls.byMount.erase(found);
}

DiskSpace statvfsOf(const std::string& path) {
    DiskSpace space;
    struct statvfs figures;
    if (::statvfs(path.c_str(), &figures) == 0) {
        space.capacity = static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize;
        space.available = static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
    } else {
        space.error = errno;
    }
    return space;
}

// One statvfs to make: the path asked about and the mount that holds it.
struct Reading {
    std::string path;
    std::string mount;
    std::shared_ptr<PendingCall> call;
};

// The readings one thread makes in order. Once its caller gives up on one
// (the mount does not answer), the thread ends after it: the rest are read
// by a new thread.
struct ReadingList {
    std::vector<Reading> readings;
    std::atomic<bool> givenUp{false};
};

void readInOrder(const std::shared_ptr<ReadingList>& list) {
    setCurrentThreadName("zk.statvfs");
    for (const Reading& reading : list->readings) {
        if (list->givenUp.load())
            return;
        answer(*reading.call, statvfsOf(reading.path));
        forgetStuck(reading.mount, reading.call);
    }
}

bool isStuck(const std::string& mount) {
    StuckCalls& stuck = stuckCalls();
    std::lock_guard<std::mutex> lock(stuck.lock);
    return stuck.byMount.count(mount) != 0;
}

// Waits for one reading; files its mount as stuck when no answer comes in time.
DiskSpaceStatus awaitReading(const Reading& reading, DiskSpace& out, std::chrono::milliseconds deadline) {
    {
        std::unique_lock<std::mutex> lock(reading.call->lock);
        if (reading.call->answered.wait_for(lock, deadline, [&reading] { return reading.call->done; })) {
            out = reading.call->space;
            return out.error == 0 ? DiskSpaceStatus::Known : DiskSpaceStatus::Failed;
        }
    }
    bool filed;
    {
        StuckCalls& stuck = stuckCalls();
        std::lock_guard<std::mutex> lock(stuck.lock);
        filed = stuck.byMount.emplace(reading.mount, reading.call).second;
    }
    if (!filed)
        return DiskSpaceStatus::StillStuck; // another call on the mount was filed first
    // A call that returned before it was filed found nothing to forget.
    bool returned;
    {
        std::lock_guard<std::mutex> lock(reading.call->lock);
        returned = reading.call->done;
    }
    if (returned)
        forgetStuck(reading.mount, reading.call);
    return DiskSpaceStatus::TimedOut;
}

// Reads the figures for every (path, mount) pair, in order, on as few
// threads as the mounts allow: one, plus one more after each mount that
// does not answer.
std::vector<DiskSpaceStatus> readAll(const std::vector<std::pair<std::string, std::string>>& pathsAndMounts,
                                     std::vector<DiskSpace>& out, std::chrono::milliseconds deadline) {
    const std::size_t count = pathsAndMounts.size();
    out.assign(count, DiskSpace());
    for (DiskSpace& space : out)
        space.error = ETIMEDOUT;
    std::vector<DiskSpaceStatus> statuses(count, DiskSpaceStatus::StillStuck);
    std::size_t first = 0;
    while (first < count) {
        auto list = std::make_shared<ReadingList>();
        std::vector<std::size_t> indexes;
        for (std::size_t i = first; i < count; ++i) {
            if (isStuck(pathsAndMounts[i].second))
                continue; // StillStuck, answered at once
            list->readings.push_back(
                {pathsAndMounts[i].first, pathsAndMounts[i].second, std::make_shared<PendingCall>()});
            indexes.push_back(i);
        }
        if (indexes.empty())
            break;
        try {
            std::thread(readInOrder, list).detach();
        } catch (const std::system_error&) {
            for (std::size_t index : indexes) {
                out[index].error = EAGAIN;
                statuses[index] = DiskSpaceStatus::Failed;
            }
            break;
        }
        first = count;
        for (std::size_t k = 0; k < indexes.size(); ++k) {
            const std::size_t index = indexes[k];
            statuses[index] = awaitReading(list->readings[k], out[index], deadline);
            if (statuses[index] == DiskSpaceStatus::TimedOut ||
                statuses[index] == DiskSpaceStatus::StillStuck) {
                list->givenUp.store(true);
                first = index + 1;
                break;
            }
        }
    }
    return statuses;
}

DiskSpaceStatus readOne(const std::string& path, const std::string& mount, DiskSpace& out,
                        std::chrono::milliseconds deadline) {
    std::vector<DiskSpace> spaces;
    const DiskSpaceStatus status = readAll({{path, mount}}, spaces, deadline)[0];
    out = spaces[0];
    return status;
}

} // namespace

DiskSpaceStatus readDiskSpace(const std::string& path, DiskSpace& out, std::chrono::milliseconds deadline) {
    return readOne(path, mountHolding(path), out, deadline);
}

DiskSpaceStatus readMountDiskSpace(const std::string& mountPoint, DiskSpace& out,
                                   std::chrono::milliseconds deadline) {
    return readOne(mountPoint, mountPoint, out, deadline);
}

std::vector<DiskSpaceStatus> readMountsDiskSpace(const std::vector<std::string>& mountPoints,
                                                 std::vector<DiskSpace>& out,
                                                 std::chrono::milliseconds deadline) {
    std::vector<std::pair<std::string, std::string>> pathsAndMounts;
    pathsAndMounts.reserve(mountPoints.size());
    for (const std::string& mountPoint : mountPoints)
        pathsAndMounts.emplace_back(mountPoint, mountPoint);
    return readAll(pathsAndMounts, out, deadline);
}

} // namespace ZK::Platform
