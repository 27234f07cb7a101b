#include <ZKFramework/Platform/MountCall.h>

#include <ZKFramework/Platform/FileFacts.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <unordered_map>

namespace ZK::Platform {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::int64_t nanoseconds(std::chrono::milliseconds time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
}

// The calls under way, by mount: when each began. Process-wide, as a mount
// is stuck for every thread that goes into it.
struct Calls {
    std::mutex lock;
    std::condition_variable returned;
    MountCallLimits limits;
    std::unordered_map<int, std::multiset<std::int64_t>> byMount;
    // The calls under way by mount that take a share (see MountCall::Share).
    std::unordered_map<int, unsigned> shares;
};

Calls& calls() {
    // Never destroyed: threads left in the kernel may return after exit began.
    static Calls* table = new Calls;
    return *table;
}

} // namespace

CallRefused::CallRefused(Reason why, std::string mount)
    : std::runtime_error(why == Aborted ? "aborted" : "the file system at " + mount + " is not answering"),
      reason(why), mountPoint(std::move(mount)) {}

CallState& MountCall::thisThread() {
    static thread_local CallState state;
    return state;
}

void MountCall::checkAbort() {
    const CallState& state = thisThread();
    if (state.abortFlag && state.abortFlag->load())
        throw CallRefused(CallRefused::Aborted, std::string());
}

void MountCall::setLimits(const MountCallLimits& limits) {
    std::lock_guard<std::mutex> held(calls().lock);
    calls().limits = limits;
}

MountCallLimits MountCall::limits() {
    std::lock_guard<std::mutex> held(calls().lock);
    return calls().limits;
}

bool MountCall::isStuck(int mount) {
    Calls& table = calls();
    std::lock_guard<std::mutex> held(table.lock);
    const auto found = table.byMount.find(mount);
    return found != table.byMount.end() && !found->second.empty() &&
           now() - *found->second.begin() >= nanoseconds(table.limits.stuck);
}

std::string MountCall::mountPointOf(int mount) {
    std::string point, type;
    bool readOnly;
    return describeMount(mount, point, type, readOnly) ? point : std::string();
}

MountCall::MountCall(int mount, Share share) : _mount(mount), _started(0), _share(share == Share::Taken) {
    checkAbort();
    // A call made inside another of the same thread is charged to that one:
    // it neither takes a second share of a mount nor hides the first.
    if (mount < 0 || thisThread().since.load() != 0)
        return;
    Calls& table = calls();
    std::unique_lock<std::mutex> held(table.lock);
    for (;;) {
        std::multiset<std::int64_t>& out = table.byMount[mount];
        const std::int64_t time = now();
        if (!out.empty() && time - *out.begin() >= nanoseconds(table.limits.stuck)) {
            held.unlock();
            throw CallRefused(CallRefused::MountStuck, mountPointOf(mount));
        }
        if (!_share || table.shares[mount] < table.limits.perMount) {
            _started = time;
            out.insert(_started);
            if (_share)
                ++table.shares[mount];
            break;
        }
        // Its share is out: wait for one to return while they are quick.
        const std::int64_t waited = time - *out.begin();
        const std::int64_t slow = nanoseconds(table.limits.slow);
        if (waited >= slow) {
            held.unlock();
            throw CallRefused(CallRefused::MountBusy, mountPointOf(mount));
        }
        table.returned.wait_for(held, std::chrono::nanoseconds(slow - waited));
        held.unlock();
        checkAbort();
        held.lock();
    }
    CallState& state = thisThread();
    state.mount = mount;
    state.since = _started;
}

MountCall::~MountCall() {
    if (_started == 0)
        return;
    CallState& state = thisThread();
    state.since = 0;
    state.mount = -1;
    Calls& table = calls();
    {
        std::lock_guard<std::mutex> held(table.lock);
        auto found = table.byMount.find(_mount);
        found->second.erase(found->second.find(_started));
        if (found->second.empty())
            table.byMount.erase(found);
        const auto shares = table.shares.find(_mount);
        if (_share && --shares->second == 0)
            table.shares.erase(shares);
    }
    table.returned.notify_all();
}

} // namespace ZK::Platform
