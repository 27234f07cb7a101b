#pragma once

#include <ZKFramework/Core/Answer.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace ZK {
class EventOutlet;
namespace Platform {
class FolderWatcher;
struct FolderWatchBatch;
} // namespace Platform
} // namespace ZK

// The folders WebSocket clients watch (POST /files/watch and /files/unwatch
// with {"path", "websocketId"}): the changes of a watched folder's entries
// go to the clients watching it as "files.changed" events, a watch whose
// folder goes away ends with "files.watch.ended". The kernel's events are
// read on the watcher's own thread (Platform::FolderWatcher), coalesced
// there, so no transport or pool thread waits for them. A client's watches
// end once no connection is attached under its id (looked at about once a
// second). Bounded per client and in all.
class FolderWatches {
public:
    static constexpr std::size_t MaxPerClient = 64;
    static constexpr std::size_t MaxInAll = 1024;

    explicit FolderWatches(std::shared_ptr<ZK::EventOutlet> events);
    ~FolderWatches();
    FolderWatches(const FolderWatches&) = delete;
    FolderWatches& operator=(const FolderWatches&) = delete;

    // Work for the file-system pool: the answer {"path"}, or 400 (not a
    // folder, or a bound reached), 404, 403.
    ZK::Answer watch(const std::string& path, std::int64_t client);
    // Ends the client's watch of the folder: {"path"}, or 404 when it has none.
    ZK::Answer unwatch(const std::string& path, std::int64_t client);
    // Ends every watch and the watcher's thread.
    void stop();

private:
    struct Watched {
        std::string path;
        std::set<std::int64_t> clients;
    };

    void deliver(const ZK::Platform::FolderWatchBatch& batch);
    void sweep();
    // Drops the client's watch of the watch id; with _lock held.
    void dropLocked(int watch, std::int64_t client);

    std::shared_ptr<ZK::EventOutlet> _events;
    std::mutex _lock;
    std::map<int, Watched> _watched;
    std::map<std::int64_t, std::size_t> _perClient;
    std::size_t _inAll = 0;
    bool _stopped = false;
    // Made with the first watch; shared with the work adding a watch, so
    // that a stop meanwhile does not take it from under that work.
    std::shared_ptr<ZK::Platform::FolderWatcher> _watcher;
};
