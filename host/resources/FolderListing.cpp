#include "resources/FolderListing.h"

#include "Files/FileActionHelper.h"
#include "Files/HiddenList.h"
#include "Logging/Logger.h"
#include "Logging/QuotedForLog.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <sstream>

std::uint16_t FolderListing::read(const std::string& folder, bool withHidden, std::string& error) {
    _folder = folder;
    _items.clear();
    const ZK::HiddenList hidden = ZK::HiddenList::ofFolder(folder);
    if (hidden.status() != ZK::HiddenList::Status::Read && hidden.status() != ZK::HiddenList::Status::Absent)
        ZK::Logger::getInstance().getComponent("Files")->debug("Ignoring the .hidden list of ", ZK::quotedForLog(folder),
                                                               ": ", hidden.describeStatus());
    boost::system::error_code failure;
    boost::filesystem::directory_iterator entry(folder, failure);
    for (const boost::filesystem::directory_iterator end; !failure && entry != end;
         entry.increment(failure)) {
        std::string name = entry->path().filename().string();
        const bool isHidden = name[0] == '.' || hidden.contains(name);
        if (isHidden && !withHidden)
            continue;
        // The kind comes with the entry where the file system gives it; only
        // links and unknown kinds cost a look at the item.
        boost::system::error_code ignored;
        const bool isDirectory = boost::filesystem::is_directory(entry->status(ignored));
        _items.push_back(Item{boost::algorithm::to_lower_copy(name), std::move(name), isDirectory, isHidden});
    }
    if (failure) {
        error = failure.message();
        return failure == boost::system::errc::permission_denied ? 403 : 500;
    }
    std::sort(_items.begin(), _items.end(), listsBefore);
    return 0;
}

bool FolderListing::listsBefore(const Item& a, const Item& b) {
    if (a.isDirectory != b.isDirectory)
        return a.isDirectory;
    if (a.sortName != b.sortName)
        return a.sortName < b.sortName;
    return a.name < b.name;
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
