#include "Platform/DiskSpace.h"

#include "Platform/MountTable.h"
#include "Platform/ThreadName.h"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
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

void runCall(const std::shared_ptr<PendingCall>& call, const std::string& path, const std::string& mount) {
    setCurrentThreadName("zk.statvfs");
    DiskSpace space;
    struct statvfs figures;
    if (::statvfs(path.c_str(), &figures) == 0) {
        space.capacity = static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize;
        space.available = static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
    } else {
        space.error = errno;
    }
    answer(*call, space);
    forgetStuck(mount, call);
}

} // namespace

DiskSpaceStatus readDiskSpace(const std::string& path, DiskSpace& out, std::chrono::milliseconds deadline) {
    out = DiskSpace();
    out.error = ETIMEDOUT;
    const std::string mount = mountHolding(path);
    StuckCalls& stuck = stuckCalls();
    {
        std::lock_guard<std::mutex> lock(stuck.lock);
        if (stuck.byMount.count(mount) != 0)
            return DiskSpaceStatus::StillStuck;
    }
    const std::shared_ptr<PendingCall> call = std::make_shared<PendingCall>();
    try {
        std::thread(runCall, call, path, mount).detach();
    } catch (const std::system_error&) {
        out.error = EAGAIN;
        return DiskSpaceStatus::Failed;
    }
    {
        std::unique_lock<std::mutex> lock(call->lock);
        if (call->answered.wait_for(lock, deadline, [&call] { return call->done; })) {
            out = call->space;
            return out.error == 0 ? DiskSpaceStatus::Known : DiskSpaceStatus::Failed;
        }
    }
    bool filed;
    {
        std::lock_guard<std::mutex> lock(stuck.lock);
        filed = stuck.byMount.emplace(mount, call).second;
    }
    if (!filed)
        return DiskSpaceStatus::StillStuck; // another call on the mount was filed first
    // A call that returned before it was filed found nothing to forget.
    bool returned;
    {
        std::lock_guard<std::mutex> lock(call->lock);
        returned = call->done;
    }
    if (returned)
        forgetStuck(mount, call);
    return DiskSpaceStatus::TimedOut;
}

} // namespace ZK::Platform
