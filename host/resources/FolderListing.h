#pragma once

#include <ZKFramework/Platform/FolderEntries.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The items of one folder, folders first, then by name regardless of case
// (exact bytes break ties). Reading keeps only names and kinds; the details
// of each item are read for the items a page shows, so a folder of 100,000
// items costs a few megabytes, whatever part of it is asked for.
//
// No call follows a link: items are looked at as they are, and a link's
// target or a mount point's file system is looked at apart, with a deadline
// of its own (Platform::LinkProbe): one that does not answer is listed with
// "detailsUnknown" (a link still with "isLink").
class FolderListing {
public:
    // Most items one answer holds: a larger folder is asked for in pages.
    static constexpr std::size_t MaxItemsPerAnswer = 10000;
    // How long a link's target or a mount point's file system is waited for.
    static constexpr std::chrono::milliseconds LinkTargetDeadline{250};

    // 0, or 404 when the folder is gone, 403 when it may not be read, 500
    // when reading fails (reason in error). Hidden items (a name beginning
    // with "." or listed in the folder's ".hidden") are left out unless
    // asked for.
    std::uint16_t read(const std::string& folder, bool withHidden, std::string& error);
    std::size_t size() const { return _items.size(); }
    // The JSON array of the file details (with "isDirectory" and "isHidden";
    // "isLink" for a link) of count items from start (fewer at the end).
    std::string detailsJson(std::size_t start, std::size_t count);

private:
    struct Item {
        std::string name;
        bool isDirectory;
        bool isHidden;
        bool isLink;
    };
    static bool listsBefore(const Item& a, const Item& b);

    std::string _folder;
    ZK::Platform::OpenFolder _opened;
    std::vector<Item> _items;
};
