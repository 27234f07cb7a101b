// The kept orders of folder listings: reuse only for the same folder
// version, the age of orders by contents, and the bounds on orders and items.
#include "resources/ListingCache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Makes count items named item0, item1, …, so the number of items held can be set exactly.
std::shared_ptr<const ListedItems> itemsOf(std::size_t count) {
    auto items = std::make_shared<ListedItems>();
    for (std::size_t index = 0; index < count; ++index)
        items->push_back(ListedItem{"item" + std::to_string(index), false, false, false});
    return items;
}

// Device and inode stay fixed and both times take the same number, so two versions differ only in
// that number.
ZK::Platform::FolderVersion version(std::int64_t modified) {
    ZK::Platform::FolderVersion made;
    made.device = 1;
    made.inode = 2;
    made.modified = modified;
    made.changed = modified;
    return made;
}

// Keys are plain strings ("/f name" and "/f size" here), so a lookup hits only for the same key
// and an equal version.
TEST(ListingCache, AnOrderIsReusedOnlyForTheSameFolderVersion) {
    ListingCache cache;
    const auto items = itemsOf(3);
    cache.keep("/f name", version(10), items);
    EXPECT_EQ(cache.find("/f name", version(10), false), items);
    EXPECT_EQ(cache.find("/f size", version(10), false), nullptr);
    // The lookup with version 11 misses and also removes the entry. The next lookup, with version
    // 10 again, therefore misses too.
    EXPECT_EQ(cache.find("/f name", version(11), false), nullptr);
    // A stale order is dropped, not kept for a return to the old version.
    EXPECT_EQ(cache.find("/f name", version(10), false), nullptr);
}

// A lookup with true as the third argument hits only within ContentOrderAge of the keep. The sleep
// adds 100 ms so that the second lookup falls past that age.
TEST(ListingCache, AnOrderByContentsIsKeptOnlyForItsAge) {
    ListingCache cache;
    cache.keep("/f size", version(10), itemsOf(2));
    EXPECT_NE(cache.find("/f size", version(10), true), nullptr);
    std::this_thread::sleep_for(ListingCache::ContentOrderAge + std::chrono::milliseconds(100));
    EXPECT_EQ(cache.find("/f size", version(10), true), nullptr);
}

// The cache is filled to MaxOrders. Finding /f0 makes it the most recently used, so keeping /new
// pushes out /f1 instead.
TEST(ListingCache, TheLeastRecentlyUsedOrdersGoFirst) {
    ListingCache cache;
    for (std::size_t index = 0; index < ListingCache::MaxOrders; ++index)
        cache.keep("/f" + std::to_string(index), version(1), itemsOf(1));
    // Used now: the second is the least recently used.
    EXPECT_NE(cache.find("/f0", version(1), false), nullptr);
    cache.keep("/new", version(1), itemsOf(1));
    EXPECT_NE(cache.find("/f0", version(1), false), nullptr);
    EXPECT_EQ(cache.find("/f1", version(1), false), nullptr);
    EXPECT_NE(cache.find("/new", version(1), false), nullptr);
}

// Two halves fill MaxItems, so one more item pushes out the older /a. A list larger than MaxItems
// is not kept at all, and it pushes nothing out: /b is still found.
TEST(ListingCache, ItemsHeldStayWithinTheBound) {
    ListingCache cache;
    const std::size_t half = ListingCache::MaxItems / 2;
    cache.keep("/a", version(1), itemsOf(half));
    cache.keep("/b", version(1), itemsOf(half));
    cache.keep("/c", version(1), itemsOf(1));
    EXPECT_EQ(cache.find("/a", version(1), false), nullptr);
    EXPECT_NE(cache.find("/b", version(1), false), nullptr);
    EXPECT_NE(cache.find("/c", version(1), false), nullptr);
    cache.keep("/huge", version(1), itemsOf(ListingCache::MaxItems + 1));
    EXPECT_EQ(cache.find("/huge", version(1), false), nullptr);
    EXPECT_NE(cache.find("/b", version(1), false), nullptr);
}

// Pool workers keep and find orders at once (run under ThreadSanitizer).
TEST(ListingCache, WorkersKeepAndFindOrdersAtOnce) {
    // Four threads, 500 rounds each, spread over 24 keys and 3 versions. Every kept list has 4
    // items, so any hit must have exactly 4.
    ListingCache cache;
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.emplace_back([&cache, worker] {
            for (int round = 0; round < 500; ++round) {
                const std::string key = "/f" + std::to_string((worker + round) % 24);
                if (auto found = cache.find(key, version(round % 3), false))
                    EXPECT_EQ(found->size(), 4u);
                else
                    cache.keep(key, version(round % 3), itemsOf(4));
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace
