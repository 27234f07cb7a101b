/*
 * Keeps recent listings in a most-recently-used list under one mutex. find moves a fresh hit to
 * the front and drops a stale one; keep replaces any entry under the same key, then trims from the
 * back until both bounds hold. _items tracks the sum of the kept lists' sizes on every insert and
 * erase.
 */
#include "resources/ListingCache.h"

std::shared_ptr<const ListedItems> ListingCache::find(const std::string& key,
                                                      const ZK::Platform::FolderVersion& version,
                                                      bool dependsOnContents) {
    std::lock_guard<std::mutex> hold(_lock);
    for (auto kept = _kept.begin(); kept != _kept.end(); ++kept) {
        if (kept->key != key)
            continue;
        // With dependsOnContents, an entry made 3 seconds ago is stale even at the same version.
        const bool fresh =
            kept->version == version &&
            (!dependsOnContents || std::chrono::steady_clock::now() - kept->made < ContentOrderAge);
        if (!fresh) {
            _items -= kept->items->size();
            _kept.erase(kept);
            return nullptr;
        }
        // splice moves the entry to the front without copying it, and kept stays valid, so its
        // items can be returned.
        _kept.splice(_kept.begin(), _kept, kept);
        return kept->items;
    }
    return nullptr;
}

void ListingCache::keep(const std::string& key, const ZK::Platform::FolderVersion& version,
                        std::shared_ptr<const ListedItems> items) {
    // Checked before the lock: kept, such an order would make the trimming loop pop every entry,
    // including itself.
    if (items->size() > MaxItems)
        return;
    std::lock_guard<std::mutex> hold(_lock);
    for (auto kept = _kept.begin(); kept != _kept.end(); ++kept) {
        if (kept->key == key) {
            _items -= kept->items->size();
            _kept.erase(kept);
            break;
        }
    }
    _items += items->size();
    _kept.push_front(Kept{key, version, std::chrono::steady_clock::now(), std::move(items)});
    // Evicts the least recently used entries until there are at most MaxOrders and the total is at
    // most MaxItems.
    while (_kept.size() > MaxOrders || _items > MaxItems) {
        _items -= _kept.back().items->size();
        _kept.pop_back();
    }
}
