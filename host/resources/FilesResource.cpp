#include "resources/FilesResource.h"

#include "Core/MethodCodes.h"
#include "Core/ServerRequest.h"
#include "Files/FileActionHelper.h"
#include "Logging/Logger.h"
#include "Logging/QuotedForLog.h"
#include "Utf8.h"
#include "resources/FolderListing.h"
#include "resources/HostPaths.h"

#include <boost/lexical_cast/try_lexical_convert.hpp>

#include <map>

namespace {

ZK::LoggingComponent* log() {
    return ZK::Logger::getInstance().getComponent("Files");
}

// A page of the listing (start and count, a missing one 0), and whether
// hidden items are listed ("hidden=0" leaves them out).
struct Page {
    bool withHidden = true;
    bool asked = false;
    std::size_t start = 0;
    std::size_t count = 0;
};

bool readCount(const std::string& text, std::size_t& value) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
           boost::conversion::try_lexical_convert(text, value);
}

// False for a page asked for with a value that is not a count.
bool readPage(std::map<std::string, std::string>& parameters, Page& page) {
    const auto hidden = parameters.find("hidden");
    if (hidden != parameters.end() && hidden->second != "0" && hidden->second != "1")
        return false;
    page.withHidden = hidden == parameters.end() || hidden->second == "1";
    const bool hasStart = parameters.count("start") != 0, hasCount = parameters.count("count") != 0;
    if (!hasStart && !hasCount)
        return true;
    page.asked = true;
    return (!hasStart || readCount(parameters["start"], page.start)) &&
           (!hasCount || readCount(parameters["count"], page.count)) &&
           page.count <= FolderListing::MaxItemsPerAnswer;
}

ZK::Answer listingAnswer(const std::string& folder, const Page& page) {
    FolderListing listing;
    std::string error;
    const std::uint16_t status = listing.read(folder, page.withHidden, error);
    if (status == 500)
        log()->warning("Could not list ", ZK::quotedForLog(folder), ": ", error);
    if (status)
        return ZK::Answer::error(status);
    if (!page.asked) {
        if (listing.size() > FolderListing::MaxItemsPerAnswer)
            return ZK::Answer::error(400, "The folder holds " + std::to_string(listing.size()) +
                                              " items: ask for it in pages of at most " +
                                              std::to_string(FolderListing::MaxItemsPerAnswer) +
                                              " (start, count)");
        return ZK::Answer::json(listing.detailsJson(0, listing.size()));
    }
    return ZK::Answer::json("{\"total\" : " + std::to_string(listing.size()) +
                            ", \"start\" : " + std::to_string(page.start) +
                            ", \"items\" : " + listing.detailsJson(page.start, page.count) + "}");
}

} // namespace

FilesResource::FilesResource(const AccessToken& token, ZK::BlockingWorkPool& fileWork)
    : HostResource("files", token, fileWork) {}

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
    Page page;
    const std::uint16_t status = HostPaths::normalise(parameters["path"], path);
    if (status)
        return status;
    if (!readPage(parameters, page))
        return 400;
    return answerFromJob(request, path, [path, page] {
        const std::uint16_t found = HostPaths::checkExists(path);
        if (found)
            return ZK::Answer::error(found);
        if (!ZK::FileActionHelper::IsDirectory(path))
            return recordAnswer(ZK::FileActionHelper::GetFileDetails(path));
        return listingAnswer(path, page);
    });
}

std::uint16_t FilesResource::handleAction(const std::string& action,
                                          const RefPtr<ZK::ServerRequest>& request) {
    using Action = bool (*)(const std::string&);
    Action act;
    if (action == "trash")
        act = ZK::FileActionHelper::MoveToRecycleBin;
    else if (action == "reveal")
        act = ZK::FileActionHelper::RevealInFolder;
    else if (action == "open")
        act = ZK::FileActionHelper::OpenWithShell;
    else
        return 501;
    json::Object body;
    std::string path;
    if (!request->parseJsonBody(body))
        return 400;
    const std::uint16_t status = HostPaths::fromBody(body, "path", path);
    if (status)
        return status;
    return answerFromJob(request, path, [action, act, path] {
        const std::uint16_t found = HostPaths::checkExists(path);
        if (found)
            return ZK::Answer::error(found);
        if (!act(path)) {
            log()->warning("Could not ", action, " ", ZK::quotedForLog(path),
                           " (no desktop session, or it refused)");
            return ZK::Answer::error(500);
        }
        // The answer names the item acted on.
        SerializableJsonObject answer;
        answer["path"] = json::String(ZK::toValidUtf8(path));
        if (!ZK::isValidUtf8(path))
            answer["pathBytes"] = json::String(ZK::encodePathBytes(path));
        return recordAnswer(answer);
    });
}
