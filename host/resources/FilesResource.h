#pragma once

#include "resources/HostResource.h"

#include <cstdint>
#include <functional>
#include <memory>

class FileSearches;
class FolderWatches;
class ListingCache;

namespace ZK {
class EventOutlet;
}

namespace json {
class Array;
class Object;
} // namespace json

// "files": GET ?path=P answers the listing of folder P (each entry's file
// details with "isDirectory" and "isHidden", folders first, then in the order
// asked for: sort, order, filter, hidden; see FolderListing) or, for a file,
// its details; with &start=S&count=C, one page of the listing as
// {"total", "start", "items"}. GET details?path=P answers the item's
// properties (FileProperties), GET thumbnail?path=P its thumbnail from the
// desktop's cache (FilePreviews). POST watch and unwatch {"path",
// "websocketId"} start and end a client's watch of a folder (FolderWatches).
// POST search starts a search by name under a folder, POST size the
// measure of a folder's total size, DELETE search/N or size/N cancels it
// (FileSearches).
// POST trash, reveal and open with {"path": P}
// hand the item to the trash or the desktop; POST restore {"path": P} puts
// the item last trashed from P back; POST rename {"path", "name",
// "overwrite"} renames the item in its folder; POST folder {"path", "name"}
// makes a folder in folder P. Trash and restore also take {"items": [{"path",
// "record"}, ...]} and answer {"items": [...]}, each item's own answer with
// its "status". Each answers {"path"} of the item it leaves,
// or an error saying why (see FileEdits). Everything but checking the
// request runs on the file-system pool.
class FilesResource : public HostResource {
public:
    FilesResource(const AccessToken& token, ZK::BlockingWorkPool& fileWork,
                  std::shared_ptr<ZK::EventOutlet> events);
    // Ends the folders' watches.
    ~FilesResource() override;

    std::uint16_t handleGet(const RefPtr<ZK::ServerRequest>& request) override;

protected:
    std::uint16_t handleAuthorized(const RefPtr<ZK::ServerRequest>& request) override;

private:
    // GET details?path=P: the item's properties (see FileProperties);
    // GET thumbnail?path=P&size=S: its thumbnail (see FilePreviews).
    std::uint16_t handleLook(const std::string& action, const RefPtr<ZK::ServerRequest>& request);
    // POST watch or unwatch {"path", "websocketId"} (see FolderWatches).
    std::uint16_t handleWatch(const std::string& action, const RefPtr<ZK::ServerRequest>& request);
    // POST search {"path", "text", "websocketId", "limit", "otherMounts"},
    // POST size {"path", "websocketId", "otherMounts"}, DELETE search/N or
    // size/N (see FileSearches).
    std::uint16_t startSearch(const std::string& action, const RefPtr<ZK::ServerRequest>& request);
    std::uint16_t cancelSearch(const std::string& kind, const RefPtr<ZK::ServerRequest>& request);
    std::uint16_t handleAction(const std::string& action, const RefPtr<ZK::ServerRequest>& request);
    std::uint16_t answerDesktopAction(const std::string& action, const RefPtr<ZK::ServerRequest>& request,
                                      const std::string& path);
    // Runs the edit on the file-system pool; a failure of the system's (500)
    // is logged.
    // With a client (the body's "websocketId"), an edit that ends after its
    // request was answered 504 sends that client "files.late" {"action",
    // "path", "status", "answer"}: what became of it.
    std::uint16_t answerEdit(const RefPtr<ZK::ServerRequest>& request, const std::string& action,
                             const std::string& path, std::function<ZK::Answer()> edit,
                             std::int64_t client = 0);
    // Trash or restore of a list of items in one job: {"items": [...]},
    // each item's outcome in the answer.
    std::uint16_t answerItems(const std::string& action, const RefPtr<ZK::ServerRequest>& request,
                              const json::Array& items);
    // The trash, reveal or open of the item, as an edit.
    static std::function<ZK::Answer()> desktopEdit(const std::string& action, const std::string& path);
    // Runs the edit with its calls charged to the item's folder's mount.
    static ZK::Answer runEdit(const std::string& action, const std::string& path,
                              const std::function<ZK::Answer()>& edit);
    // A restore's "record" (none: empty); false for one that is no name.
    static bool recordOf(const json::Object& body, std::string& record);

    std::shared_ptr<ZK::EventOutlet> _events;

    // The orders of the folders lately listed (shared with work that may
    // return late).
    std::shared_ptr<ListingCache> _listings;
    std::shared_ptr<FolderWatches> _watches;
    std::shared_ptr<FileSearches> _searches;
};
