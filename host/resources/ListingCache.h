#pragma once

#include <ZKFramework/Platform/FolderEntries.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One item of a folder's listing, as a listing keeps it in its order.
struct ListedItem {
    std::string name;
    bool isDirectory;
    bool isHidden;
    bool isLink;
};

using ListedItems = std::vector<ListedItem>;

// The sorted and filtered orders of folders lately asked for, so that the
// pages of one listing do not read and sort the folder again. An order is
// reused while its folder's version (entries made, removed, renamed) is
// unchanged; one that depends on the items' contents (size, modified) only
// for ContentOrderAge, since writing a file inside does not change its
// folder. Bounded in orders and in items held; the least recently used go
// first. Safe to use from any thread; its lock is a leaf.
class ListingCache {
public:
    static constexpr std::size_t MaxOrders = 16;
    static constexpr std::size_t MaxItems = 400000;
    static constexpr std::chrono::seconds ContentOrderAge{2};

    // The order kept under key for that version of the folder; null when
    // there is none (or it is stale).
    std::shared_ptr<const ListedItems>
    find(const std::string& key, const ZK::Platform::FolderVersion& version, bool dependsOnContents);
    // Keeps the order (one larger than MaxItems is not kept).
    void keep(const std::string& key, const ZK::Platform::FolderVersion& version,
              std::shared_ptr<const ListedItems> items);

private:
    struct Kept {
        std::string key;
        ZK::Platform::FolderVersion version;
        std::chrono::steady_clock::time_point made;
        std::shared_ptr<const ListedItems> items;
    };

    std::mutex _lock;
    // Most recently used first.
    std::list<Kept> _kept;
    std::size_t _items = 0;
};
