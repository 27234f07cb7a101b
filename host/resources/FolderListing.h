#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The items of one folder, folders first, then by name regardless of case
// (exact bytes break ties). Reading keeps only names and kinds; the details
// of each item are read for the items a page shows, so a folder of 100,000
// items costs a few megabytes, whatever part of it is asked for.
class FolderListing {
public:
    // Most items one answer holds: a larger folder is asked for in pages.
    static constexpr std::size_t MaxItemsPerAnswer = 10000;

    // 0, or 403 when the folder may not be read, 500 when reading fails
    // (reason in error). Hidden items (a name beginning with "." or listed in
    // the folder's ".hidden") are left out unless asked for.
    std::uint16_t read(const std::string& folder, bool withHidden, std::string& error);
    std::size_t size() const { return _items.size(); }
    // The JSON array of the file details (with "isDirectory" and "isHidden")
    // of count items from start (fewer at the end).
    std::string detailsJson(std::size_t start, std::size_t count) const;

private:
    struct Item {
        std::string name;
        bool isDirectory;
        bool isHidden;
    };
    static bool listsBefore(const Item& a, const Item& b);

    std::string _folder;
    std::vector<Item> _items;
};
