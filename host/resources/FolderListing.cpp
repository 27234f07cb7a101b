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

// One item while its folder is sorted: what the order compares.
struct Sortable {
    ListedItem item;
    std::string nameKey;
    std::string type;
    std::int64_t number = 0;
};

const char* const KeyNames[] = {"name", "size", "modified", "type"};

} // namespace

bool ListingOrder::read(const std::map<std::string, std::string>& query) {
    const auto hidden = query.find("hidden");
    if (hidden != query.end() && hidden->second != "0" && hidden->second != "1")
        return false;
    withHidden = hidden == query.end() || hidden->second == "1";
    const auto sort = query.find("sort");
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
    return filter.size() <= MaxFilterBytes;
}

std::string ListingOrder::describe() const {
    return std::string(KeyNames[static_cast<int>(key)]) + (descending ? " desc" : " asc") +
           (withHidden ? " hidden " : " visible ") + filter;
}

std::uint16_t FolderListing::read(const std::string& folder, const ListingOrder& order, ListingCache* cache,
                                  std::string& error) {
    _folder = folder;
    _items = std::make_shared<ListedItems>();
    const int failure = _opened.open(folder);
    if (failure) {
        error = std::strerror(failure);
        return HostPaths::statusOfError(failure);
    }
    // Taken before the reading, so that a change meanwhile makes it stale.
    ZK::Platform::FolderVersion version;
    const bool versioned = cache && _opened.version(version);
    const std::string key = folder + '\0' + order.describe();
    if (versioned) {
        if (auto kept = cache->find(key, version, order.dependsOnContents())) {
            _items = std::move(kept);
            return 0;
        }
    }
    const std::uint16_t status = readSorted(order, error);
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
    if (hidden.status() != ZK::HiddenList::Status::Read && hidden.status() != ZK::HiddenList::Status::Absent)
        ZK::Logger::getInstance().getComponent("Files")->debug(
            "Ignoring the .hidden list of ", ZK::quotedForLog(_folder), ": ", hidden.describeStatus());
    const std::string wanted = order.filter.empty() ? std::string() : rules.folded(order.filter);
    std::vector<Sortable> found;
    const int failure = _opened.read([&](const ZK::Platform::FolderEntry& entry) {
        const bool isHidden = entry.name[0] == '.' || hidden.contains(entry.name);
        if ((!order.withHidden && isHidden) ||
            (!wanted.empty() && rules.folded(entry.name).find(wanted) == std::string::npos))
            return;
        found.push_back(
            Sortable{ListedItem{entry.name, entry.isDirectory, isHidden, entry.isLink}, {}, {}, 0});
    });
    if (failure) {
        error = std::strerror(failure);
        return HostPaths::statusOfError(failure);
    }
    for (std::size_t index = 0; index < found.size(); ++index) {
        // Work given up on stops here too, not only at its next call.
        if (index % 1024 == 0)
            ZK::Platform::MountCall::checkAbort();
        Sortable& item = found[index];
        item.nameKey = rules.sortKey(item.item.name);
        ZK::Platform::PathStatus status;
        // A mount point's own file system is never looked into for an order.
        if (order.dependsOnContents() && !_opened.isMountPoint(item.item.name) &&
            _opened.itemStatus(item.item.name, status))
            item.number = order.key == ListingOrder::Key::Size
                              ? (status.regularFile ? static_cast<std::int64_t>(status.size) : 0)
                              : status.modified;
        if (order.key == ListingOrder::Key::Type && !item.item.isDirectory)
            item.type = rules.typeOf(item.item.name);
    }
    std::sort(found.begin(), found.end(), [&order](const Sortable& a, const Sortable& b) {
        if (a.item.isDirectory != b.item.isDirectory)
            return a.item.isDirectory;
        const Sortable& first = order.descending ? b : a;
        const Sortable& second = order.descending ? a : b;
        if (first.number != second.number)
            return first.number < second.number;
        if (first.type != second.type)
            return first.type < second.type;
        if (first.nameKey != second.nameKey)
            return first.nameKey < second.nameKey;
        return first.item.name < second.item.name;
    });
    auto items = std::make_shared<ListedItems>();
    items->reserve(found.size());
    for (Sortable& item : found)
        items->push_back(std::move(item.item));
    _items = std::move(items);
    return 0;
}

std::string FolderListing::detailsJson(std::size_t start, std::size_t count) {
    std::ostringstream text;
    text << "[";
    ZK::Platform::LinkProbe targets(LinkTargetDeadline);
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
            if (item.isLink)
                known = _opened.itemStatus(item.name, status);
            ZK::Platform::PathStatus target;
            const ZK::Platform::LinkProbe::Outcome outcome = targets.probe(path, target);
            if (outcome == ZK::Platform::LinkProbe::Outcome::Answered) {
                status = target;
                known = true;
                isDirectory = target.directory;
            }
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
        if (index > start)
            text << ",";
        details.writeJsonText(text);
    }
    text << "]";
    return text.str();
}
