#include "resources/FolderListing.h"

#include "Core/ErrorStatus.h"
#include "Files/FileActionHelper.h"
#include "Files/HiddenList.h"
#include "Logging/Logger.h"
#include "Logging/QuotedForLog.h"

#include "Platform/FolderEntries.h"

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
    const ZK::HiddenList hidden = ZK::HiddenList::ofFolder(folder);
    if (hidden.status() != ZK::HiddenList::Status::Read && hidden.status() != ZK::HiddenList::Status::Absent)
        ZK::Logger::getInstance().getComponent("Files")->debug(
            "Ignoring the .hidden list of ", ZK::quotedForLog(folder), ": ", hidden.describeStatus());
    const int failure = ZK::Platform::readFolderEntries(folder, [&](const char* name, bool isDirectory) {
        const bool isHidden = name[0] == '.' || hidden.contains(name);
        if (withHidden || !isHidden)
            _items.push_back(Item{name, isDirectory, isHidden});
    });
    if (failure) {
        error = std::strerror(failure);
        return failure == EACCES || failure == EPERM ? Status::Forbidden : Status::InternalError;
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

std::string FolderListing::detailsJson(std::size_t start, std::size_t count) const {
    std::ostringstream text;
    text << "[";
    const std::size_t end = start < _items.size() ? std::min(_items.size(), start + count) : start;
    for (std::size_t index = start; index < end; ++index) {
        const Item& item = _items[index];
        std::string path = _folder;
        ZK::FileActionHelper::AppendPath(path, item.name);
        ZK::FileDetails details = ZK::FileActionHelper::GetFileDetails(path);
        details["isDirectory"] = json::Boolean(item.isDirectory);
        details["isHidden"] = json::Boolean(item.isHidden);
        if (index > start)
            text << ",";
        details.writeJsonText(text);
    }
    text << "]";
    return text.str();
}
