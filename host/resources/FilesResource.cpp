#include "resources/FilesResource.h"

#include "Core/MethodCodes.h"
#include "Core/ServerRequest.h"
#include "Files/FileActionHelper.h"
#include "Logging/Logger.h"
#include "resources/HostPaths.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

namespace {

struct Entry {
    std::string sortName;
    std::string name;
    bool isDirectory;
    ZK::FileDetails details;
};

// Folders first, then by name regardless of case (exact bytes break ties).
bool listsBefore(const Entry& a, const Entry& b) {
    if (a.isDirectory != b.isDirectory)
        return a.isDirectory;
    if (a.sortName != b.sortName)
        return a.sortName < b.sortName;
    return a.name < b.name;
}

std::string jsonText(const Serializable& record) {
    std::ostringstream text;
    record.writeJsonText(text);
    return text.str();
}

} // namespace

FilesResource::FilesResource(const AccessToken& token)
    : HostResource("files", token), _log(ZK::Logger::getInstance().getComponent("Files")) {}

bool FilesResource::bodyPath(const ZK::ServerRequest& request, std::string& path) {
    json::Object body;
    if (!request.parseJsonBody(body))
        return false;
    const auto member = body.find("path");
    if (member == body.end() || !member->element.is<json::String>())
        return false;
    path = member->element.as<json::String>().value();
    return true;
}

std::uint16_t FilesResource::handleAuthorized(const RefPtr<ZK::ServerRequest>& request) {
    if (request->isPathExhausted())
        return HostResource::handleAuthorized(request);
    std::string action;
    request->nextSegment(action);
    if (!request->isPathExhausted() || request->getMethodCode() != ZK::MethodCodes::Post)
        return 501;
    return handleAction(action, request);
}

std::uint16_t FilesResource::handleGet(const RefPtr<ZK::ServerRequest>& request) {
    std::map<std::string, std::string> parameters;
    request->getUrl().getQueryParameters(parameters, true);
    std::string path;
    const std::uint16_t status = HostPaths::existing(parameters["path"], path);
    if (status)
        return status;
    if (!ZK::FileActionHelper::IsDirectory(path)) {
        ZK::FileDetails details = ZK::FileActionHelper::GetFileDetails(path);
        return replyRecord(request, details);
    }
    return replyListing(request, path);
}

std::uint16_t FilesResource::replyListing(const RefPtr<ZK::ServerRequest>& request,
                                          const std::string& folder) {
    boost::system::error_code error;
    boost::filesystem::directory_iterator entry(folder, error);
    if (error == boost::system::errc::permission_denied)
        return 403;
    if (error) {
        _log->warning("Could not list ", folder, ": ", error.message());
        return 500;
    }
    std::vector<Entry> entries;
    for (const boost::filesystem::directory_iterator end; entry != end; entry.increment(error)) {
        const std::string path = entry->path().string();
        const std::string name = entry->path().filename().string();
        Entry item{boost::algorithm::to_lower_copy(name), name, ZK::FileActionHelper::IsDirectory(path),
                   ZK::FileActionHelper::GetFileDetails(path)};
        item.details["isDirectory"] = json::Boolean(item.isDirectory);
        item.details["isHidden"] = json::Boolean(ZK::FileActionHelper::IsHidden(path));
        entries.push_back(std::move(item));
    }
    if (error) {
        _log->warning("Listing ", folder, " stopped: ", error.message());
        return error == boost::system::errc::permission_denied ? 403 : 500;
    }
    std::sort(entries.begin(), entries.end(), listsBefore);
    std::string text = "[";
    for (const Entry& item : entries) {
        if (text.size() > 1)
            text += ",";
        text += jsonText(item.details);
    }
    text += "]";
    return replyJsonText(request, text);
}

std::uint16_t FilesResource::handleAction(const std::string& action,
                                          const RefPtr<ZK::ServerRequest>& request) {
    std::string requested, path;
    if (!bodyPath(*request, requested))
        return 400;
    const std::uint16_t status = HostPaths::existing(requested, path);
    if (status)
        return status;
    bool done;
    if (action == "trash")
        done = ZK::FileActionHelper::MoveToRecycleBin(path);
    else if (action == "reveal")
        done = ZK::FileActionHelper::RevealInFolder(path);
    else if (action == "open")
        done = ZK::FileActionHelper::OpenWithShell(path);
    else
        return 501;
    if (!done) {
        _log->warning("Could not ", action, " ", path, " (no desktop session, or it refused)");
        return 500;
    }
    // The answer names the item acted on.
    SerializableJsonObject answer;
    answer["path"] = json::String(path);
    return replyRecord(request, answer);
}
