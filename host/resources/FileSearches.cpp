/*
 * Runs name searches and size measurements over a folder tree on a pool of its own, streaming the
 * results to the requesting client as events. start checks the folder, records a Search in the
 * shared table under the lock and submits the work. runSearch then takes folders from a pending
 * stack through searchFolder, batching matches in ResultBatch or adding up sizes, and leaves the
 * table before its final event. cancel and stop set a Search's flags, including its worker's abort
 * flag, so that blocking calls throw CallRefused. The lock and the table are held by shared_ptr
 * and copied into each work item, so they outlive the FileSearches object while work is still
 * ending.
 */
#include "resources/FileSearches.h"

#include "resources/HostPaths.h"
#include <ZKFramework/AppServer/EventOutlet.h>
#include <ZKFramework/Blocking/BlockingWorkPool.h>
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Files/FileDetails.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Platform/FileNameRules.h>
#include <ZKFramework/Platform/FolderEntries.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Utf8.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <vector>

namespace Status = ZK::HandlerStatus;

namespace {

// Two searches at a time, each as long as it needs; a stop cancels them and
// waits a second.
const ZK::BlockingWorkLimits SearchLimits{2, std::chrono::milliseconds(0), FileSearches::MaxSearches,
                                          std::chrono::milliseconds(1000)};

using Searches = std::map<std::int64_t, std::shared_ptr<FileSearches::Search>>;

} // namespace

// One search, shared by the table, the work and its giveUp. The loops read cancelled, and flagLock
// guards workFlag, which is set only once the work has started.
struct FileSearches::Search {
    std::int64_t id = 0;
    Request request;
    std::atomic<bool> cancelled{false};
    std::mutex flagLock;
    // The abort flag of the work running the search (MountCall checks it).
    std::shared_ptr<std::atomic<bool>> workFlag;

    // cancelled is set before the lock is taken, and runSearch stores workFlag and then reads
    // cancelled under the same lock. Whichever side locks first, the work's abort flag ends up
    // set.
    void cancel() {
        cancelled = true;
        std::lock_guard<std::mutex> hold(flagLock);
        if (workFlag)
            *workFlag = true;
    }
};

namespace {

// The results found and not yet sent, sent as one event when there are
// enough of them or the first has waited long enough.
class ResultBatch {
public:
    // Holds references only; it lives on runSearch's stack, within the lifetime of both the outlet
    // and the search.
    ResultBatch(ZK::EventOutlet& events, const FileSearches::Search& search)
        : _events(events), _search(search) {}

    void add(const std::string& path, bool isDirectory, bool isLink) {
        // The clock starts with a batch's first result, so BatchAge measures how long the oldest
        // unsent result has waited.
        if (_items.empty())
            _first = std::chrono::steady_clock::now();
        json::Object item;
        const bool valid = ZK::isValidUtf8(path);
        item["path"] = json::String(valid ? path : ZK::toValidUtf8(path));
        if (!valid)
            item["pathBytes"] = json::String(ZK::encodePathBytes(path));
        item["isDirectory"] = json::Boolean(isDirectory);
        if (isLink)
            item["isLink"] = json::Boolean(true);
        _items.push_back(item);
        if (_items.size() >= FileSearches::BatchItems)
            send();
    }
    // Sends the batch once its first result has waited long enough.
    void sendWhenDue() {
        // runSearch calls this only between folders, so a batch can wait longer than BatchAge
        // while one large folder is being read.
        if (!_items.empty() && std::chrono::steady_clock::now() - _first >= FileSearches::BatchAge)
            send();
    }
    void send() {
        if (_items.empty())
            return;
        SerializableJsonObject results;
        results["search"] = json::Number(static_cast<double>(_search.id));
        results["items"] = _items;
        _events.sendEventTo("search.results", &results, _search.request.client);
        _items.clear();
    }

private:
    ZK::EventOutlet& _events;
    const FileSearches::Search& _search;
    json::Array _items;
    std::chrono::steady_clock::time_point _first;
};

// A search's results: count is the number of matches sent, skipped the number of folders passed
// over; result stays "complete" unless runSearch changes it.
struct Outcome {
    const char* result = "complete";
    std::size_t count = 0;
    std::size_t skipped = 0;
    // What a walk measuring sizes found (files are all but folders).
    std::uint64_t bytes = 0;
    std::int64_t files = 0;
    std::int64_t folders = 0;
};

// The event of a walk measuring sizes: its figures so far, or at its end.
void sendSizes(ZK::EventOutlet& events, const FileSearches::Search& search, const Outcome& outcome,
               bool done) {
    _JSON_BUILDER figures;
    // bytes is cast to int64 for the builder; only the final event adds result and skipped.
    figures("size", search.id)("bytes", static_cast<std::int64_t>(outcome.bytes))("files", outcome.files)(
        "folders", outcome.folders);
    if (done)
        figures("result", std::string(outcome.result))("skipped", static_cast<std::int64_t>(outcome.skipped));
    events.sendEventTo(done ? "size.done" : "size.progress", &figures, search.request.client);
}

// Searches one folder: its matching items into the batch, the folders to
// search next into pending. A folder that cannot be read, or whose file
// system does not answer, is skipped; an abort goes up.
void searchFolder(const std::string& path, const FileSearches::Search& search,
                  const ZK::Platform::FileNameRules& rules, const std::string& wanted, ResultBatch& batch,
                  std::vector<std::string>& pending, Outcome& outcome) {
    const FileSearches::Request& request = search.request;
    ZK::Platform::OpenFolder folder;
    std::vector<std::string> inner;
    try {
        int failure = folder.open(path);
        if (!failure)
            failure = folder.read([&](const ZK::Platform::FolderEntry& entry) {
                // A return skips only this entry: the read still goes through the rest of the
                // folder but adds nothing more.
                if (search.cancelled || outcome.count >= request.limit)
                    return;
                if (request.sizes) {
                    // A file's own bytes (a link's: its text), never its target's.
                    ZK::Platform::PathStatus status;
                    // A link to a folder counts as a file of the link's own size. When itemStatus
                    // fails, the file is still counted but adds no bytes.
                    if (entry.isDirectory && !entry.isLink) {
                        ++outcome.folders;
                    } else {
                        ++outcome.files;
                        if (folder.itemStatus(entry.name, status))
                            outcome.bytes += status.size;
                    }
                }
                std::string item = path;
                ZK::FileActionHelper::AppendPath(item, entry.name);
                // A size walk matches nothing, so count stays 0 and the limit never ends it. A
                // name matches when the folded text occurs anywhere in the folded name.
                if (!request.sizes && rules.folded(entry.name).find(wanted) != std::string::npos) {
                    batch.add(item, entry.isDirectory, entry.isLink);
                    ++outcome.count;
                }
                // Links are never followed: a tree searched stays the tree.
                if (entry.isDirectory && !entry.isLink)
                    inner.push_back(entry.name);
            });
        // A failed read counts the folder as skipped, but entries read before the failure still
        // count, and their subfolders are still queued below.
        if (failure)
            ++outcome.skipped;
        // Subfolders are queued only after the read has finished, in entry order; pending is used
        // as a stack, so the last one queued is searched first.
        for (const std::string& name : inner) {
            // A mount point passed over this way is not counted as skipped.
            if (!request.otherMounts && folder.isMountPoint(name))
                continue;
            // Beyond MaxPendingFolders a folder is dropped and counted as skipped, which bounds
            // memory on very wide trees.
            if (pending.size() >= FileSearches::MaxPendingFolders) {
                ++outcome.skipped;
                continue;
            }
            std::string next = path;
            ZK::FileActionHelper::AppendPath(next, name);
            pending.push_back(std::move(next));
        }
    } catch (const ZK::Platform::CallRefused& refused) {
        // An abort is rethrown to end the whole search; any other refusal skips only this folder.
        if (refused.reason == ZK::Platform::CallRefused::Aborted)
            throw;
        ++outcome.skipped;
    }
}

// ended runs once the search is out of the table of running ones, before
// its last event: a client told it ended can no longer cancel it.
void runSearch(FileSearches::Search& search, ZK::EventOutlet& events, const std::function<void()>& ended) {
    {
        std::lock_guard<std::mutex> hold(search.flagLock);
        search.workFlag = ZK::Platform::MountCall::thisThread().abortFlag;
        if (search.cancelled && search.workFlag)
            *search.workFlag = true;
    }
    Outcome outcome;
    ResultBatch batch(events, search);
    const ZK::Platform::FileNameRules rules;
    // Without usable rules the search fails at once but still sends its final event.
    if (!rules.usable()) {
        outcome.result = "failed";
    } else {
        const std::string wanted = rules.folded(search.request.text);
        // The start folder seeds the stack, and pop_back makes the walk depth-first.
        std::vector<std::string> pending{search.request.folder};
        auto told = std::chrono::steady_clock::now();
        try {
            while (!pending.empty() && outcome.count < search.request.limit && !search.cancelled) {
                const std::string path = std::move(pending.back());
                pending.pop_back();
                searchFolder(path, search, rules, wanted, batch, pending, outcome);
                batch.sendWhenDue();
                if (search.request.sizes &&
                    std::chrono::steady_clock::now() - told >= FileSearches::BatchAge) {
                    told = std::chrono::steady_clock::now();
                    sendSizes(events, search, outcome, false);
                }
            }
        } catch (const ZK::Platform::CallRefused&) {
            // Aborted: cancelled, or the server stops.
        }
        // cancelled takes precedence over limit when both hold.
        if (search.cancelled)
            outcome.result = "cancelled";
        else if (outcome.count >= search.request.limit)
            outcome.result = "limit";
    }
    ended();
    if (search.request.sizes) {
        sendSizes(events, search, outcome, true);
        return;
    }
    // Sends the remaining results so that they arrive before search.done.
    batch.send();
    _JSON_BUILDER done;
    done("search", search.id)("result", std::string(outcome.result))(
        "count", static_cast<std::int64_t>(outcome.count))("skipped",
                                                           static_cast<std::int64_t>(outcome.skipped));
    events.sendEventTo("search.done", &done, search.request.client);
}

} // namespace

FileSearches::FileSearches(std::shared_ptr<ZK::EventOutlet> events)
    : _events(std::move(events)), _pool(std::make_shared<ZK::BlockingWorkPool>("search", SearchLimits)),
      _lock(std::make_shared<std::mutex>()), _running(std::make_shared<Searches>()) {}

FileSearches::~FileSearches() {
    stop();
}

// Running searches are cancelled first, so their blocking calls abort before the pool is stopped.
void FileSearches::stop() {
    {
        std::lock_guard<std::mutex> hold(*_lock);
        for (auto& running : *_running)
            running.second->cancel();
    }
    _pool->stop();
}

// Returns false for an unknown id, or for a search that has already left the table.
bool FileSearches::cancel(std::int64_t id) {
    std::lock_guard<std::mutex> hold(*_lock);
    const auto found = _running->find(id);
    if (found == _running->end())
        return false;
    found->second->cancel();
    return true;
}

ZK::Answer FileSearches::start(const Request& request) {
    ZK::Platform::WalkedPath folder;
    ZK::Platform::PathStatus status;
    int failure = folder.walk(request.folder, true);
    if (!failure && !folder.status(status))
        failure = errno;
    if (failure)
        return ZK::Answer::error(HostPaths::statusOfError(failure));
    if (!status.directory)
        return ZK::Answer::error(Status::BadRequest, request.sizes ? "Only a folder's size is measured"
                                                                   : "Only a folder can be searched");
    auto search = std::make_shared<Search>();
    search->request = request;
    {
        std::lock_guard<std::mutex> hold(*_lock);
        // The count includes searches still waiting in the pool, because each stays in the table
        // from here until it ends or is given up.
        if (_running->size() >= MaxSearches)
            return ZK::Answer::error(Status::Unavailable, "Too many searches run now: try again later");
        // Ids start at 1 and grow under the lock, so each is unique within this object.
        search->id = ++_lastId;
        (*_running)[search->id] = search;
    }
    std::shared_ptr<ZK::EventOutlet> events = _events;
    std::shared_ptr<std::mutex> lock = _lock;
    std::shared_ptr<Searches> running = _running;
    // Captures the shared lock and table rather than this, so it stays valid even if the
    // FileSearches object is destroyed while the work is ending.
    auto forget = [lock, running, search] {
        std::lock_guard<std::mutex> hold(*lock);
        running->erase(search->id);
    };
    ZK::BlockingWorkPool::Work work;
    work.run = [search, events, forget] {
        runSearch(*search, *events, forget);
    };
    // Once the work has started, runSearch sees the cancel and sends its own final event.
    // Otherwise runSearch never runs, so here the search is removed and a "cancelled" event with
    // zero figures is sent.
    work.giveUp = [search, events, forget](const ZK::BlockingWorkPool::GiveUp& giveUp) {
        search->cancel();
        if (giveUp.started)
            return;
        forget();
        Outcome outcome;
        outcome.result = "cancelled";
        if (search->request.sizes) {
            sendSizes(*events, *search, outcome, true);
        } else {
            _JSON_BUILDER done;
            done("search", search->id)("result", std::string(outcome.result))("count", 0)("skipped", 0);
            events->sendEventTo("search.done", &done, search->request.client);
        }
    };
    // When the pool refuses the work, the entry is removed here and no event is sent; only the
    // error answer reports it.
    if (_pool->submit(std::move(work)) != ZK::BlockingWorkPool::Refusal::None) {
        forget();
        return ZK::Answer::error(Status::Unavailable, "No search can start now: try again later");
    }
    _JSON_BUILDER answer;
    // The answer's key tells the client which kind of event will carry this id.
    answer(request.sizes ? "size" : "search", search->id);
    return ZK::Answer::record(answer);
}
