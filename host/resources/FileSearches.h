#pragma once

#include <ZKFramework/Core/Answer.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ZK {
class BlockingWorkPool;
class EventOutlet;
} // namespace ZK

// Walks of folder trees: searches for items by name (POST /files/search),
// and the total size of a folder (POST /files/size, the same walk counting
// bytes instead of matching names). A search
// walks the tree on a pool of its own, keeps the items whose names hold the
// text (case and accents ignored, as a listing's filter), and sends them to
// the client that asked as "search.results" events in batches, then
// "search.done". It never follows a link, enters another mount only when
// asked, passes over a folder it may not read or whose file system does not
// answer (counted as skipped), and stops at its bound of results, when
// cancelled (DELETE /files/search/N or /files/size/N) or when the server
// stops.
class FileSearches {
public:
    // What a search is asked.
    struct Request {
        std::string folder;
        std::string text;
        std::int64_t client = 0;
        std::size_t limit = DefaultResults;
        bool otherMounts = false;
        // Measures the tree's size instead of matching names: "size.progress"
        // about every BatchAge, then "size.done" with the bytes, files and
        // folders (POST /files/size).
        bool sizes = false;
    };

    static constexpr std::size_t DefaultResults = 1000;
    static constexpr std::size_t MaxResults = 10000;
    // Searches at once, running or queued.
    static constexpr std::size_t MaxSearches = 8;
    // Folders found and not yet searched, at most (beyond: skipped).
    static constexpr std::size_t MaxPendingFolders = 100000;
    // A batch of results goes out at this many, or this long after its first.
    static constexpr std::size_t BatchItems = 100;
    static constexpr std::chrono::milliseconds BatchAge{200};

    explicit FileSearches(std::shared_ptr<ZK::EventOutlet> events);
    ~FileSearches();
    FileSearches(const FileSearches&) = delete;
    FileSearches& operator=(const FileSearches&) = delete;

    // Work for the file-system pool: checks the folder and starts the
    // search; {"search": id}, or 404/403/400 (not a folder), 503 (too many
    // searches).
    ZK::Answer start(const Request& request);
    // Cancels search id; false when there is none.
    bool cancel(std::int64_t id);
    // Cancels every search and stops their pool.
    void stop();

    struct Search;

private:
    std::shared_ptr<ZK::EventOutlet> _events;
    std::shared_ptr<ZK::BlockingWorkPool> _pool;
    std::shared_ptr<std::mutex> _lock;
    std::shared_ptr<std::map<std::int64_t, std::shared_ptr<Search>>> _running;
    std::int64_t _lastId = 0;
};
