#include "resources/FolderListing.h"

#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Files/HiddenList.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Logging/QuotedForLog.h>

#include "resources/HostPaths.h"
#include <ZKFramework/Platform/LinkProbe.h>
#include <ZKFramework/Platform/MountCall.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace Status = ZK::HandlerStatus;

namespace {

// Letter case of ASCII only: names are compared byte by byte.
unsigned char lowerCase(char byte) {
    return static_cast<unsigned char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
}

// Compares a and b regardless of ASCII letter case: negative, 0 or
// positive. No copies: a large folder sorts without a string per name.
int compareIgnoringCase(const std::string& a, const std::string& b) {
    const std::size_t length = std::min(a.size(), b.size());
    for (std::size_t index = 0; index < length; ++index) {
        const int difference = lowerCase(a[index]) - lowerCase(b[index]);
        if (difference != 0)
            return difference;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace

std::uint16_t FolderListing::read(const std::string& folder, bool withHidden, std::string& error) {
    _folder = folder;
    _items.clear();
    int failure = _opened.open(folder);
    if (!failure) {
        const ZK::HiddenList hidden = [&] {
            // Read by its path, which the walk has just passed.
            ZK::Platform::MountCall call(_opened.mount());
            return ZK::HiddenList::ofFolder(folder);
        }();
        if (hidden.status() != ZK::HiddenList::Status::Read &&
            hidden.status() != ZK::HiddenList::Status::Absent)
            ZK::Logger::getInstance().getComponent("Files")->debug(
                "Ignoring the .hidden list of ", ZK::quotedForLog(folder), ": ", hidden.describeStatus());
        failure = _opened.read([&](const ZK::Platform::FolderEntry& entry) {
            const bool isHidden = entry.name[0] == '.' || hidden.contains(entry.name);
            if (withHidden || !isHidden)
                _items.push_back(Item{entry.name, entry.isDirectory, isHidden, entry.isLink});
        });
    }
    if (failure) {
        error = std::strerror(failure);
        return HostPaths::statusOfError(failure);
    }
    std::sort(_items.begin(), _items.end(), listsBefore);
    return 0;
}

bool FolderListing::listsBefore(const Item& a, const Item& b) {
    if (a.isDirectory != b.isDirectory)
        return a.isDirectory;
    const int order = compareIgnoringCase(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
}

std::string FolderListing::detailsJson(std::size_t start, std::size_t count) {
    std::ostringstream text;
    text << "[";
    ZK::Platform::LinkProbe targets(LinkTargetDeadline);
    const std::size_t end = start < _items.size() ? std::min(_items.size(), start + count) : start;
    for (std::size_t index = start; index < end; ++index) {
        const Item& item = _items[index];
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
