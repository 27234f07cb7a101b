#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace ZK::Platform {

// The bounds on calls into one mount.
struct MountCallLimits {
    // A call that has not returned this long marks its mount stuck until it
    // returns: later calls into the mount are refused at once.
    std::chrono::milliseconds stuck{3000};
    // Calls into one mount at once; beyond it a call waits for one to return,
    // and is refused when the oldest has been out this long.
    unsigned perMount = 2;
    // How long the oldest of a mount's calls may be out while a further
    // call waits for one of them.
    std::chrono::milliseconds slow{100};
};

// Why a call into a mount was not made.
class CallRefused : public std::runtime_error {
public:
    // Why the call was not made.
    enum Reason {
        // The work's abort flag was raised (its caller gave up on it).
        Aborted,
        // A call into the mount has not returned for the stuck time.
        MountStuck,
        // The mount has its share of calls out, and they are slow.
        MountBusy
    };
    // A refusal for that reason, of the mount point given.
    CallRefused(Reason reason, std::string mountPoint);
    // Why the call was not made.
    Reason reason;
    // The mount point refused (empty when unknown or for Aborted).
    std::string mountPoint;
};

// What a thread is doing in the file system: the call it is in and the
// abort flag of the work it runs. Read by other threads (a pool's watchdog).
struct CallState {
    // The mount of the call under way; -1 when none.
    std::atomic<int> mount{-1};
    // When the call under way began (steady clock, nanoseconds); 0 when none.
    std::atomic<std::int64_t> since{0};
    // The abort flag of the work the thread runs, if any.
    std::shared_ptr<std::atomic<bool>> abortFlag;
};

// One call (or a short run of calls) into the mount with the id given (as
// the kernel numbers mounts; -1: unknown, nothing is checked). Made before
// the call, it refuses (throws CallRefused) when the thread's work is
// aborted, when a call into that mount has not returned for the stuck time,
// or when the mount has its share of calls out and they are slow; otherwise
// it records the call, so that a call that hangs is charged to the mount it
// hangs in, whatever path led there. One made while the thread is in
// another only checks the abort flag: the outer one is charged.
class MountCall {
public:
    // Whether the call takes one of the mount's shares (perMount). A step
    // of long work that a pool of its own bounds (a copy's chunk) takes
    // none: it is charged when it hangs, but it never makes a request's
    // call wait or be refused as busy.
    enum class Share { Taken, None };

    // Enters a call into the mount, or raises CallRefused.
    explicit MountCall(int mount, Share share = Share::Taken);
    ~MountCall();
    MountCall(const MountCall&) = delete;
    MountCall& operator=(const MountCall&) = delete;

    // The calling thread's state.
    static CallState& thisThread();
    // Raises CallRefused(Aborted) when the calling thread's work is aborted.
    static void checkAbort();
    // The limits every mount call keeps.
    static void setLimits(const MountCallLimits& limits);
    // The limits every mount call keeps.
    static MountCallLimits limits();
    // Whether a call into the mount is under way and older than the stuck
    // time.
    static bool isStuck(int mount);
    // The mount point of the mount id (from the kernel's table); empty when
    // unknown.
    static std::string mountPointOf(int mount);

private:
    int _mount;
    std::int64_t _started;
    bool _share;
};

} // namespace ZK::Platform
