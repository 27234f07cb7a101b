#pragma once

#include "resources/ListingCache.h"
#include <ZKFramework/Platform/FolderEntries.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

// How a listing is ordered and what it leaves out: sort=name|size|modified|type,
// order=asc|desc, filter=TEXT, hidden=0|1.
struct ListingOrder {
    enum class Key { Name, Size, Modified, Type };
    // The longest filter text: longer than any name, even folded.
    static constexpr std::size_t MaxFilterBytes = 1024;

    Key key = Key::Name;
    bool descending = false;
    bool withHidden = true;
    std::string filter;

    // False for a value the query may not have (the order left as far as
    // read).
    bool read(const std::map<std::string, std::string>& query);
    // The order as one text (the cache's key).
    std::string describe() const;
    // Whether the order depends on what the items hold, not only on their
    // names.
    bool dependsOnContents() const { return key == Key::Size || key == Key::Modified; }
};

// The items of one folder, folders first, then in the order asked for; by
// name, the order people expect of file names (case ignored, numbers by
// their value, accents with their letter in the user's locale), exact bytes
// breaking ties. Reading keeps only names and kinds; the details of each
// item are read for the items a page shows, so a folder of 100,000 items
// costs a few megabytes, whatever part of it is asked for. Orders are kept
// in a ListingCache, so the pages of one listing read the folder once.
//
// No call follows a link: items are looked at as they are (a sort by size
// or time takes a link's own), and a link's target or a mount point's file
// system is looked at apart, with a deadline of its own
// (Platform::LinkProbe): one that does not answer is listed with
// "detailsUnknown" (a link still with "isLink"). A sort by size or time
// never looks into a mount point's file system.
class FolderListing {
public:
    // Most items one answer holds: a larger folder is asked for in pages.
    static constexpr std::size_t MaxItemsPerAnswer = 10000;
    // How long a link's target or a mount point's file system is waited for.
    static constexpr std::chrono::milliseconds LinkTargetDeadline{250};

    // 0, or 404 when the folder is gone, 403 when it may not be read, 500
    // when reading fails (reason in error). Hidden items (a name beginning
    // with "." or listed in the folder's ".hidden") are left out unless
    // asked for; a filter keeps the names that hold it, case and accents
    // ignored. cache may be null.
    std::uint16_t read(const std::string& folder, const ListingOrder& order, ListingCache* cache,
                       std::string& error);
    std::size_t size() const { return _items->size(); }
    // The JSON array of the file details (with "isDirectory" and "isHidden";
    // "isLink" for a link) of count items from start (fewer at the end).
    std::string detailsJson(std::size_t start, std::size_t count);

private:
    std::uint16_t readSorted(const ListingOrder& order, std::string& error);

    std::string _folder;
    ZK::Platform::OpenFolder _opened;
    std::shared_ptr<const ListedItems> _items = std::make_shared<ListedItems>();
};
