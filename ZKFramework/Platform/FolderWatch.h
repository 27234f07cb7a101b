#pragma once

#include <ZKFramework/Platform/PathWalk.h>
#include <ZKFramework/Platform/WakeupEvent.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZK::Platform {

// One change of a watched folder's entries.
struct FolderChange {
    // "created", "deleted", "renamed" (name to newName, both in the
    // folder) or "changed" (content or attributes).
    const char* kind;
    std::string name;
    std::string newName;
};

// What a watch has to tell: changes, or its end.
struct FolderWatchBatch {
    int watch = -1;
    std::vector<FolderChange> changes;
    // More changes came than a batch holds (or the kernel's queue
    // overflowed): the folder should be listed again.
    bool overflow = false;
    // The watch ended ("removed", "moved", "unmounted"); no batch follows.
    const char* ended = nullptr;
};

// Folders watched for changes of their entries (inotify), from a thread of
// its own ("zk.folderwatch"), so no caller ever waits for the kernel's events.
// Changes are coalesced: the first change of a quiet folder waits
// CoalesceWindow for more, so a burst arrives as one batch, of at most
// MaxBatch changes (the same change of the same name once). A folder that is
// removed, moved or unmounted ends its watch. deliver runs on the watch
// thread, as does sweep, about once a second; neither may call add or
// remove with a lock the caller of those holds.
class FolderWatcher {
public:
    static constexpr std::chrono::milliseconds CoalesceWindow{50};
    static constexpr std::size_t MaxBatch = 256;

    FolderWatcher(std::function<void(const FolderWatchBatch&)> deliver, std::function<void()> sweep);
    // Stops and joins the thread.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Watches the folder reached by the walk (as a MountCall of its mount).
    // The watch's id (the same for the same folder), or -1 with errno set.
    int add(const WalkedPath& folder);
    // Ends a watch. A batch for it may still be on its way: deliver's
    // receiver passes over watches it no longer holds.
    void remove(int watch);

private:
    struct Pending {
        std::chrono::steady_clock::time_point first;
        FolderWatchBatch batch;
        // Names moved out, by the kernel's cookie, not yet paired.
        std::map<std::uint32_t, std::string> movedOut;
    };

    void run();
    void readEvents();
    Pending& pendingOf(int watch);
    void note(int watch, std::uint32_t mask, std::uint32_t cookie, const std::string& name);
    // Delivers the batches whose window has passed, and those that ended.
    void flush();

    std::function<void(const FolderWatchBatch&)> _deliver;
    std::function<void()> _sweep;
    int _inotify;
    WakeupEvent _stop;
    // The watches added and not ended (the thread ends them too).
    std::mutex _lock;
    std::set<int> _watches;
    std::map<int, Pending> _pending;
    std::thread _thread;
};

} // namespace ZK::Platform
