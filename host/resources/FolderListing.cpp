/*
 * Reads a folder's entries, filters and orders them into one shared list, and writes pages of that
 * list as JSON. ListingOrder::read takes sort, order, hidden and filter from the query;
 * FolderListing::read opens the folder, takes its version and reuses a cached list for the same
 * folder and order key, or else readSorted builds a sort key per item, sorts and keeps the result.
 * detailsJson then stats only the page asked for, looking at links and mount points under a
 * deadline.
 */
#include "resources/FolderListing.h"

#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Files/HiddenList.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Logging/QuotedForLog.h>

#include "resources/HostPaths.h"
#include <ZKFramework/Platform/FileNameRules.h>
#include <ZKFramework/Platform/LinkProbe.h>
#include <ZKFramework/Platform/MountCall.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace Status = ZK::HandlerStatus;

namespace {

// The key of an item in an ascending order: folders first, then the size
// or time (a number whose bytes sort as it does), the type, the name's key,
// the name's bytes; NUL after each text, which neither holds. One
// comparison of keys orders two items.
std::string orderKey(const ListedItem& item, std::int64_t number, const std::string& type,
                     const std::string& nameKey) {
    std::string key;
    key.reserve(10 + type.size() + nameKey.size() + item.name.size());
    // '0' before '1' puts folders ahead of files in any ascending order.
    key += item.isDirectory ? '0' : '1';
    // Flipping the sign bit maps signed to unsigned in order: -1 becomes 0x7FFF…FF and 0 becomes
    // 0x8000…00; written most significant byte first, the eight bytes compare as the numbers do.
    // For name and type orders number is 0, so these bytes are equal.
    const std::uint64_t biased = static_cast<std::uint64_t>(number) ^ (std::uint64_t(1) << 63);
    for (int shift = 56; shift >= 0; shift -= 8)
        key += static_cast<char>((biased >> shift) & 0xff);
    key += type;
    key += '\0';
    key += nameKey;
    key += '\0';
    key += item.name;
    return key;
}

// The index in this array is the Key's value both ways, in read and in describe, so its order must
// follow the enum's.
const char* const KeyNames[] = {"name", "size", "modified", "type"};

} // namespace

bool ListingOrder::read(const std::map<std::string, std::string>& query) {
    const auto hidden = query.find("hidden");
    // hidden is only "0" or "1"; left out, hidden items are shown.
    if (hidden != query.end() && hidden->second != "0" && hidden->second != "1")
        return false;
    withHidden = hidden == query.end() || hidden->second == "1";
    const auto sort = query.find("sort");
    // A query without sort or order keeps whatever key and direction the order already had.
    if (sort != query.end()) {
        const auto* found = std::find(std::begin(KeyNames), std::end(KeyNames), sort->second);
        if (found == std::end(KeyNames))
            return false;
        key = static_cast<Key>(found - std::begin(KeyNames));
    }
    const auto direction = query.find("order");
    if (direction != query.end()) {
        if (direction->second != "asc" && direction->second != "desc")
            return false;
        descending = direction->second == "desc";
    }
    const auto text = query.find("filter");
    if (text != query.end())
        filter = text->second;
    // A filter longer than MaxFilterBytes makes the whole query invalid.
    return filter.size() <= MaxFilterBytes;
}

std::string ListingOrder::describe() const {
    // This text, after the folder and a NUL, is the cache's key, so two orders share a cached list
    // only when it is the same.
    return std::string(KeyNames[static_cast<int>(key)]) + (descending ? " desc" : " asc") +
           (withHidden ? " hidden " : " visible ") + filter;
}

std::uint16_t FolderListing::read(const std::string& folder, const ListingOrder& order, ListingCache* cache,
                                  std::string& error) {
    _folder = folder;
    // Reset first, so a listing whose read fails holds no items.
    _items = std::make_shared<ListedItems>();
    const int failure = _opened.open(folder);
    if (failure) {
        error = std::strerror(failure);
        return HostPaths::statusOfError(failure);
    }
    // Taken before the reading, so that a change meanwhile makes it stale.
    ZK::Platform::FolderVersion version;
    // With no cache, or a folder without a version, nothing is looked up or kept.
    const bool versioned = cache && _opened.version(version);
    const std::string key = folder + '\0' + order.describe();
    if (versioned) {
        if (auto kept = cache->find(key, version, order.dependsOnContents())) {
            _items = std::move(kept);
            return 0;
        }
    }
    const std::uint16_t status = readSorted(order, error);
    // Only a successful read is kept, under the version taken before it.
    if (!status && versioned)
        cache->keep(key, version, _items);
    return status;
}

std::uint16_t FolderListing::readSorted(const ListingOrder& order, std::string& error) {
    const ZK::Platform::FileNameRules rules;
    if (!rules.usable()) {
        error = rules.reason();
        return Status::InternalError;
    }
    const ZK::HiddenList hidden = [&] {
        // Read by its path, which the walk has just passed.
        ZK::Platform::MountCall call(_opened.mount());
        return ZK::HiddenList::ofFolder(_folder);
    }();
    // A .hidden list that could not be read is only logged at debug level; the listing goes on.
    if (hidden.status() != ZK::HiddenList::Status::Read && hidden.status() != ZK::HiddenList::Status::Absent)
        ZK::Logger::getInstance().getComponent("Files")->debug(
            "Ignoring the .hidden list of ", ZK::quotedForLog(_folder), ": ", hidden.describeStatus());
    // The filter is folded once; each name is folded and must hold it as a substring, so case and
    // accents do not count.
    const std::string wanted = order.filter.empty() ? std::string() : rules.folded(order.filter);
    std::vector<ListedItem> found;
    const int failure = _opened.read([&](const ZK::Platform::FolderEntry& entry) {
        // A name starting with '.' or listed in .hidden is hidden; shown or not, it keeps that
        // flag in the answer.
        const bool isHidden = entry.name[0] == '.' || hidden.contains(entry.name);
        if ((!order.withHidden && isHidden) ||
            (!wanted.empty() && rules.folded(entry.name).find(wanted) == std::string::npos))
            return;
        found.push_back(ListedItem{entry.name, entry.isDirectory, isHidden, entry.isLink});
    });
    if (failure) {
        error = std::strerror(failure);
        return HostPaths::statusOfError(failure);
    }
    std::vector<std::string> keys(found.size());
    for (std::size_t index = 0; index < found.size(); ++index) {
        // Work given up on stops here too, not only at its next call; an
        // order small enough to be kept is finished all the same (its calls
        // into the file system still stop it), so that asking again after a
        // 504 finds it.
        if (index % 1024 == 0 && found.size() > ListingCache::MaxItems)
            ZK::Platform::MountCall::checkAbort();
        const ListedItem& item = found[index];
        std::int64_t number = 0;
        ZK::Platform::PathStatus status;
        // A mount point's own file system is never looked into for an order.
        if (order.dependsOnContents() && !_opened.isMountPoint(item.name) &&
            _opened.itemStatus(item.name, status))
            number = order.key == ListingOrder::Key::Size
                         ? (status.regularFile ? static_cast<std::int64_t>(status.size) : 0)
                         : status.modified;
        // Folders get no type, so with a type order they stay ordered by name among themselves.
        const bool typed = order.key == ListingOrder::Key::Type && !item.isDirectory;
        keys[index] =
            orderKey(item, number, typed ? rules.typeOf(item.name) : std::string(), rules.sortKey(item.name));
    }
    // Indices are sorted rather than items; no two keys are equal, since each ends with the name
    // and names in one folder differ.
    std::vector<std::uint32_t> sorted(found.size());
    for (std::uint32_t index = 0; index < sorted.size(); ++index)
        sorted[index] = index;
    std::sort(sorted.begin(), sorted.end(),
              [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    // Folders stay first either way: each group is turned around alone.
    if (order.descending) {
        // With an ascending key, folders form a prefix; e.g. [dirA, dirB, f1, f2] turns into
        // [dirB, dirA, f2, f1].
        const auto files = std::find_if(sorted.begin(), sorted.end(),
                                        [&found](std::uint32_t index) { return !found[index].isDirectory; });
        std::reverse(sorted.begin(), files);
        std::reverse(files, sorted.end());
    }
    // The keys are freed before the list is built, so both are not held at once.
    keys = std::vector<std::string>();
    auto items = std::make_shared<ListedItems>();
    items->reserve(found.size());
    for (std::uint32_t index : sorted)
        items->push_back(std::move(found[index]));
    _items = std::move(items);
    return 0;
}

std::string FolderListing::detailsJson(std::size_t start, std::size_t count) {
    std::ostringstream text;
    text << "[";
    // One probe with its deadline serves the whole page.
    ZK::Platform::LinkProbe targets(LinkTargetDeadline);
    // A start past the end gives "[]"; otherwise the page is cut at the end, e.g. 250 items, start
    // 200, count 100 give items 200 to 249.
    const std::size_t end = start < _items->size() ? std::min(_items->size(), start + count) : start;
    for (std::size_t index = start; index < end; ++index) {
        const ListedItem& item = (*_items)[index];
        std::string path = _folder;
        ZK::FileActionHelper::AppendPath(path, item.name);
        ZK::Platform::PathStatus status;
        bool known = false, isDirectory = item.isDirectory, unknown = false;
        // A link's target and a mount point's file system are looked at
        // apart, with a deadline of their own.
        if (item.isLink || _opened.isMountPoint(item.name)) {
            // A link's own status is taken first, so a target that does not answer still leaves
            // the link's details.
            if (item.isLink)
                known = _opened.itemStatus(item.name, status);
            ZK::Platform::PathStatus target;
            const ZK::Platform::LinkProbe::Outcome outcome = targets.probe(path, target);
            if (outcome == ZK::Platform::LinkProbe::Outcome::Answered) {
                status = target;
                known = true;
                isDirectory = target.directory;
            }
            // A mount point or link whose target did not answer in time is marked
            // "detailsUnknown".
            unknown = outcome == ZK::Platform::LinkProbe::Outcome::NotAnswering;
        } else {
            known = _opened.itemStatus(item.name, status);
        }
        ZK::FileDetails details =
            ZK::FileActionHelper::DescribeFile(path, known, status.regularFile, status.size, status.modified);
        details["isDirectory"] = json::Boolean(isDirectory);
        details["isHidden"] = json::Boolean(item.isHidden);
        if (item.isLink)
            details["isLink"] = json::Boolean(true);
        if (unknown)
            details["detailsUnknown"] = json::Boolean(true);
        // A comma goes before every item after the first.
        if (index > start)
            text << ",";
        details.writeJsonText(text);
    }
    text << "]";
    return text.str();
}
