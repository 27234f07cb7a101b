/*
 * Watches folders with inotify on a thread of its own. Events are read, sorted into one pending
 * batch per watch, and handed to deliver once a batch's coalescing window has passed since its
 * first event or its watch has ended. A move out and a move in with the same cookie become a
 * rename, and unmatched moves out become deletions at delivery. The lock guards only the set of
 * live watches, which add and remove change from other threads; sweep runs about once a second.
 */
#include <ZKFramework/Platform/FolderWatch.h>

#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/Poll.h>
#include <ZKFramework/Platform/ThreadName.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace ZK::Platform {

namespace {

// IN_ONLYDIR makes adding a watch fail for anything but a folder.
constexpr std::uint32_t WatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::chrono::seconds SweepEvery{1};

bool holds(const FolderWatchBatch& batch, const char* kind, const std::string& name) {
    return std::any_of(batch.changes.begin(), batch.changes.end(), [&](const FolderChange& change) {
        return change.kind == kind && change.name == name;
    });
}

} // namespace

FolderWatcher::FolderWatcher(std::function<void(const FolderWatchBatch&)> deliver,
                             std::function<void()> sweep)
    : _deliver(std::move(deliver)), _sweep(std::move(sweep)),
      _inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (_inotify < 0)
        throw std::system_error(errno, std::generic_category(), "inotify_init1");
    // The thread starts last, once the inotify descriptor is known to be open.
    _thread = std::thread([this] { run(); });
}

FolderWatcher::~FolderWatcher() {
    // Join before close, so the thread never polls or reads a closed descriptor.
    _stop.signal();
    _thread.join();
    ::close(_inotify);
}

int FolderWatcher::add(const WalkedPath& folder) {
    // The descriptor names the folder the walk reached; the kernel resolves
    // it without walking any name again.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", folder.descriptor());
    int watch;
    {
        MountCall call(folder.mount());
        // Adding the same folder twice gives the same watch number, so the set keeps one entry for
        // both.
        watch = inotify_add_watch(_inotify, path, WatchedEvents);
    }
    if (watch >= 0) {
        std::lock_guard<std::mutex> hold(_lock);
        _watches.insert(watch);
    }
    return watch;
}

void FolderWatcher::remove(int watch) {
    std::lock_guard<std::mutex> hold(_lock);
    // Only a watch still live is removed, so one that already ended is not removed from the kernel
    // twice.
    if (_watches.erase(watch))
        inotify_rm_watch(_inotify, watch);
}

void FolderWatcher::run() {
    setCurrentThreadName("zk.folderwatch");
    auto swept = std::chrono::steady_clock::now();
    for (;;) {
        // The wait lasts at most the sweep interval, less when a batch falls due sooner; the added
        // millisecond makes up for truncation, so with 249.6 ms left the wait is 250 ms rather
        // than 249, which would wake before the batch is due.
        int timeout = static_cast<int>(std::chrono::milliseconds(SweepEvery).count());
        const auto now = std::chrono::steady_clock::now();
        for (const auto& pending : _pending) {
            const auto due = pending.second.first + CoalesceWindow - now;
            timeout = std::min(
                timeout, std::max(0, static_cast<int>(
                                         std::chrono::duration_cast<std::chrono::milliseconds>(due).count()) +
                                         1));
        }
        std::vector<PollItem> items(2);
        items[0].descriptor = _inotify;
        items[0].wantRead = true;
        items[1].descriptor = _stop.descriptor();
        items[1].wantRead = true;
        waitForAny(items, timeout);
        // A stop request wins over events waiting to be read.
        if (items[1].ready)
            return;
        if (items[0].ready)
            readEvents();
        // Called every turn, so a batch falls due whether or not new events came.
        flush();
        if (std::chrono::steady_clock::now() - swept >= SweepEvery) {
            swept = std::chrono::steady_clock::now();
            _sweep();
        }
    }
}

void FolderWatcher::readEvents() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(_inotify, buffer, sizeof buffer);
        // Nonblocking: the loop drains the queue until read says nothing is left.
        if (got <= 0)
            return;
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            // Each record is the fixed header plus len bytes of name, padding included.
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                std::lock_guard<std::mutex> hold(_lock);
                // With events lost, every live watch's batch is flagged as overflowed.
                for (int watch : _watches)
                    pendingOf(watch).batch.overflow = true;
                continue;
            }
            note(event->wd, event->mask, event->cookie,
                 event->len ? std::string(event->name) : std::string());
        }
    }
}

FolderWatcher::Pending& FolderWatcher::pendingOf(int watch) {
    auto found = _pending.find(watch);
    if (found == _pending.end()) {
        found = _pending.emplace(watch, Pending()).first;
        // The window counts from the first event, since later events never move this time.
        found->second.first = std::chrono::steady_clock::now();
        found->second.batch.watch = watch;
    }
    return found->second;
}

void FolderWatcher::note(int watch, std::uint32_t mask, std::uint32_t cookie, const std::string& name) {
    {
        std::lock_guard<std::mutex> hold(_lock);
        // A watch removed meanwhile, or ended, tells nothing more.
        if (_watches.count(watch) == 0)
            return;
        // The order decides the label when several bits come together: unmounted before removed
        // before moved.
        const char* ended = mask & IN_UNMOUNT       ? "unmounted"
                            : mask & IN_DELETE_SELF ? "removed"
                            : mask & IN_MOVE_SELF   ? "moved"
                            : mask & IN_IGNORED     ? "removed"
                                                    : nullptr;
        if (ended) {
            _watches.erase(watch);
            // IN_IGNORED means the kernel already dropped the watch, so no removal is asked for.
            if (!(mask & IN_IGNORED))
                inotify_rm_watch(_inotify, watch);
            pendingOf(watch).batch.ended = ended;
            return;
        }
    }
    // From here on only _pending is touched, which the watching thread alone uses, so the lock is
    // not held.
    Pending& pending = pendingOf(watch);
    FolderWatchBatch& batch = pending.batch;
    FolderChange change{nullptr, name, std::string()};
    if (mask & IN_MOVED_FROM) {
        // Held by cookie until a move in with the same cookie arrives for this watch; flush turns
        // any left over into deletions.
        pending.movedOut[cookie] = name;
        return;
    }
    if (mask & IN_MOVED_TO) {
        const auto from = pending.movedOut.find(cookie);
        if (from != pending.movedOut.end()) {
            change = FolderChange{"renamed", from->second, name};
            pending.movedOut.erase(from);
        } else {
            // A move in with no matching move out came from elsewhere and counts as created.
            change.kind = "created";
        }
    } else if (mask & IN_CREATE) {
        change.kind = "created";
    } else if (mask & IN_DELETE) {
        change.kind = "deleted";
    } else {
        change.kind = "changed";
    }
    // A change other than a rename is dropped when holds finds its kind and name in the batch
    // already, so repeated writes to one file are kept once.
    if (change.kind != std::string("renamed") && holds(batch, change.kind, name))
        return;
    // Past MaxBatch, changes are dropped and only the overflow flag tells of them.
    if (batch.changes.size() >= MaxBatch) {
        batch.overflow = true;
        return;
    }
    batch.changes.push_back(std::move(change));
}

void FolderWatcher::flush() {
    const auto now = std::chrono::steady_clock::now();
    for (auto pending = _pending.begin(); pending != _pending.end();) {
        // A batch waits out the window counted from its first event, unless its watch ended, which
        // is delivered at once.
        if (!pending->second.batch.ended && now - pending->second.first < CoalesceWindow) {
            ++pending;
            continue;
        }
        FolderWatchBatch& batch = pending->second.batch;
        // Moved out of the folder, not into it again.
        for (const auto& out : pending->second.movedOut) {
            if (batch.changes.size() >= MaxBatch)
                batch.overflow = true;
            else
                batch.changes.push_back(FolderChange{"deleted", out.second, std::string()});
        }
        // deliver runs on the watching thread, and the batch is erased after it returns.
        _deliver(batch);
        pending = _pending.erase(pending);
    }
}

} // namespace ZK::Platform
