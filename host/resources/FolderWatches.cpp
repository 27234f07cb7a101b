/*
 * Keeps a table from watcher ids to the watched folder's path and the set of clients watching it,
 * with per-client and overall counts that bound how many watches exist. watch checks the folder,
 * reserves a place under _lock, makes the watcher's call without the lock, and then records the
 * client. unwatch and sweep drop clients through dropLocked, which removes the watcher's watch
 * only once its last client is gone. The watcher calls deliver and sweep from its own thread. Both
 * copy what they need under _lock and send events after letting it go. After stop has cleared
 * everything, watch refuses.
 */
#include "resources/FolderWatches.h"

#include "resources/HostPaths.h"
#include <ZKFramework/AppServer/EventOutlet.h>
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Platform/FolderWatch.h>
#include <ZKFramework/Platform/PathWalk.h>
#include <ZKFramework/Utf8.h>

#include <cerrno>
#include <vector>

namespace Status = ZK::HandlerStatus;

namespace {

// The {"path"} answer of watch and unwatch; the path is made valid UTF-8, since a folder's name
// need not be.
ZK::Answer pathAnswer(const std::string& path) {
    _JSON_BUILDER answer;
    answer("path", ZK::toValidUtf8(path));
    return ZK::Answer::record(answer);
}

} // namespace

FolderWatches::FolderWatches(std::shared_ptr<ZK::EventOutlet> events) : _events(std::move(events)) {}

FolderWatches::~FolderWatches() {
    stop();
}

void FolderWatches::stop() {
    std::shared_ptr<ZK::Platform::FolderWatcher> watcher;
    {
        std::lock_guard<std::mutex> hold(_lock);
        _stopped = true;
        // Moving the watcher out lets it be released after the lock is let go; a watch being added
        // holds its own copy, which keeps the watcher alive until that work finishes.
        watcher = std::move(_watcher);
        _watched.clear();
        _perClient.clear();
        _inAll = 0;
    }
    // Its thread is joined without the lock (it may be delivering), by
    // whoever lets go of it last.
}

ZK::Answer FolderWatches::watch(const std::string& path, std::int64_t client) {
    ZK::Platform::WalkedPath folder;
    ZK::Platform::PathStatus status;
    int failure = folder.walk(path, true);
    // When status fails, the reason is in errno and is mapped like a failure of walk.
    if (!failure && !folder.status(status))
        failure = errno;
    if (failure)
        return ZK::Answer::error(HostPaths::statusOfError(failure));
    if (!status.directory)
        return ZK::Answer::error(Status::BadRequest, "Only a folder can be watched");
    std::shared_ptr<ZK::Platform::FolderWatcher> watcher;
    {
        std::lock_guard<std::mutex> hold(_lock);
        if (_stopped)
            return ZK::Answer::error(Status::Unavailable, "The server is stopping");
        // Watching a folder again is no new watch.
        for (const auto& watched : _watched)
            if (watched.second.path == path && watched.second.clients.count(client))
                return pathAnswer(path);
        // Example: a client already holding 64 watches gets 400 here before any call to the
        // system, and so does every client once 1024 are held in all.
        const auto held = _perClient.find(client);
        if ((held != _perClient.end() && held->second >= MaxPerClient) || _inAll >= MaxInAll)
            return ZK::Answer::error(Status::BadRequest,
                                     "Too many folders are watched: at most " + std::to_string(MaxPerClient) +
                                         " for one client, " + std::to_string(MaxInAll) + " in all");
        // Made with the first watch; its two callbacks run on the watcher's thread and reach this
        // object through the captured pointer.
        if (!_watcher)
            _watcher = std::make_shared<ZK::Platform::FolderWatcher>(
                [this](const ZK::Platform::FolderWatchBatch& batch) { deliver(batch); }, [this] { sweep(); });
        watcher = _watcher;
    }
    // The kernel's call is made without the lock: it goes into the folder's
    // mount.
    const int id = watcher->add(folder);
    if (id < 0)
        return ZK::Answer::error(HostPaths::statusOfError(errno));
    std::lock_guard<std::mutex> hold(_lock);
    // stop may have run during the watcher's call, and then the watch is not recorded.
    if (_stopped)
        return ZK::Answer::error(Status::Unavailable, "The server is stopping");
    // When the id is already in the table, the client joins its set; the counts grow only if the
    // client is new to that set.
    Watched& watched = _watched[id];
    watched.path = path;
    if (watched.clients.insert(client).second) {
        ++_perClient[client];
        ++_inAll;
    }
    return pathAnswer(path);
}

ZK::Answer FolderWatches::unwatch(const std::string& path, std::int64_t client) {
    std::lock_guard<std::mutex> hold(_lock);
    // Found by path and client with a linear scan, since the table is keyed by watcher id.
    for (auto& watched : _watched) {
        if (watched.second.path == path && watched.second.clients.count(client)) {
            dropLocked(watched.first, client);
            return pathAnswer(path);
        }
    }
    return ZK::Answer::error(Status::NotFound, "The folder is not watched for this client");
}

void FolderWatches::dropLocked(int watch, std::int64_t client) {
    const auto watched = _watched.find(watch);
    // An unknown id, or a client not in the set, changes nothing, so dropping the same client
    // twice leaves the counts right.
    if (watched == _watched.end() || watched->second.clients.erase(client) == 0)
        return;
    --_inAll;
    if (--_perClient[client] == 0)
        _perClient.erase(client);
    // Example: with two clients on one folder, the first unwatch keeps the watcher's watch and
    // only the second removes it.
    if (watched->second.clients.empty()) {
        _watched.erase(watched);
        if (_watcher)
            _watcher->remove(watch);
    }
}

void FolderWatches::deliver(const ZK::Platform::FolderWatchBatch& batch) {
    std::string path;
    std::set<std::int64_t> clients;
    {
        std::lock_guard<std::mutex> hold(_lock);
        const auto watched = _watched.find(batch.watch);
        // A batch for an id already dropped is ignored.
        if (watched == _watched.end())
            return;
        path = watched->second.path;
        clients = watched->second.clients;
        // An ended watch is dropped here, counts included, without calling the watcher's remove;
        // the copied client set still receives the final events.
        if (batch.ended) {
            for (std::int64_t client : clients) {
                --_inAll;
                if (--_perClient[client] == 0)
                    _perClient.erase(client);
            }
            _watched.erase(watched);
        }
    }
    // An overflow with no changes still sends "files.changed", with an empty "changes" array.
    if (!batch.changes.empty() || batch.overflow) {
        SerializableJsonObject changed;
        changed["path"] = json::String(ZK::toValidUtf8(path));
        json::Array changes;
        for (const ZK::Platform::FolderChange& change : batch.changes) {
            json::Object item;
            item["change"] = json::String(change.kind);
            item["name"] = json::String(ZK::toValidUtf8(change.name));
            // "newName" is added only when the change carries one.
            if (!change.newName.empty())
                item["newName"] = json::String(ZK::toValidUtf8(change.newName));
            changes.push_back(item);
        }
        changed["changes"] = changes;
        if (batch.overflow)
            changed["overflow"] = json::Boolean(true);
        for (std::int64_t client : clients)
            _events->sendEventTo("files.changed", &changed, client);
    }
    if (batch.ended) {
        _JSON_BUILDER ended;
        ended("path", ZK::toValidUtf8(path))("reason", std::string(batch.ended));
        for (std::int64_t client : clients)
            _events->sendEventTo("files.watch.ended", &ended, client);
    }
}

// Client ids are copied under the lock, and reaches is asked without it; only the clients found
// gone are then dropped, under the lock again.
void FolderWatches::sweep() {
    std::set<std::int64_t> clients;
    {
        std::lock_guard<std::mutex> hold(_lock);
        for (const auto& client : _perClient)
            clients.insert(client.first);
    }
    std::vector<std::int64_t> gone;
    for (std::int64_t client : clients)
        if (!_events->reaches(client))
            gone.push_back(client);
    if (gone.empty())
        return;
    std::lock_guard<std::mutex> hold(_lock);
    for (std::int64_t client : gone) {
        ZK::Logger::getInstance().getComponent("Files")->debug("The folder watches of client ", client,
                                                               " ended: it is no longer connected");
        // The ids are gathered first because dropLocked may erase entries of _watched, which would
        // break an iteration over it.
        std::vector<int> held;
        for (const auto& watched : _watched)
            if (watched.second.clients.count(client))
                held.push_back(watched.first);
        for (int watch : held)
            dropLocked(watch, client);
    }
}
