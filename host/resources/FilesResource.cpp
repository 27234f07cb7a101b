#include "resources/FilesResource.h"

#include "Core/ErrorStatus.h"
#include "Core/MethodCodes.h"
#include "Core/ServerRequest.h"
#include "Files/FileActionHelper.h"
#include "Logging/Logger.h"
#include "Logging/QuotedForLog.h"
#include "Utf8.h"
#include "resources/FileEdits.h"
#include "resources/FolderListing.h"
#include "resources/HostPaths.h"

#include <boost/lexical_cast/try_lexical_convert.hpp>

#include <map>
#include <set>

namespace Status = ZK::HandlerStatus;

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
    if (status == Status::InternalError)
        log()->warning("Could not list ", ZK::quotedForLog(folder), ": ", error);
    if (status)
        return ZK::Answer::error(status);
    if (!page.asked) {
        if (listing.size() > FolderListing::MaxItemsPerAnswer)
            return ZK::Answer::error(
                Status::BadRequest, "The folder holds " + std::to_string(listing.size()) +
                                        " items: ask for it in pages of at most " +
                                        std::to_string(FolderListing::MaxItemsPerAnswer) + " (start, count)");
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
        return Status::NotHandled;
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
        return Status::BadRequest;
    return answerFromJob(request, path, [path, page] {
        const std::uint16_t found = HostPaths::checkExists(path);
        if (found)
            return ZK::Answer::error(found);
        if (!ZK::FileActionHelper::IsDirectory(path))
            return ZK::Answer::record(ZK::FileActionHelper::GetFileDetails(path));
        return listingAnswer(path, page);
    });
}

std::uint16_t FilesResource::handleAction(const std::string& action,
                                          const RefPtr<ZK::ServerRequest>& request) {
    static const std::set<std::string> actions = {"trash", "reveal", "open", "restore", "rename", "folder"};
    if (actions.count(action) == 0)
        return Status::NotHandled;
    json::Object body;
    std::string path;
    if (!request->parseJsonBody(body))
        return Status::BadRequest;
    const std::uint16_t status = HostPaths::fromBody(body, "path", path);
    if (status)
        return status;
    if (action == "rename" || action == "folder") {
        const auto name = body.find("name");
        if (name == body.end() || !name->element.is<json::String>() ||
            !FileEdits::isItemName(name->element.as<json::String>().value()))
            return Status::BadRequest;
        const std::string given = name->element.as<json::String>().value();
        const auto overwrite = body.find("overwrite");
        const bool replace = overwrite != body.end() && overwrite->element.is<json::Boolean>() &&
                             overwrite->element.as<json::Boolean>().value();
        if (action == "rename")
            return answerEdit(request, action, path,
                              [path, given, replace] { return FileEdits::rename(path, given, replace); });
        return answerEdit(request, action, path,
                          [path, given] { return FileEdits::makeFolder(path, given); });
    }
    if (action == "restore")
        return answerEdit(request, action, path, [path] { return FileEdits::restore(path); });
    return answerDesktopAction(action, request, path);
}

std::uint16_t FilesResource::answerDesktopAction(const std::string& action,
                                                 const RefPtr<ZK::ServerRequest>& request,
                                                 const std::string& path) {
    using Action = bool (*)(const std::string&);
    Action act;
    std::string failure;
    if (action == "trash") {
        act = ZK::FileActionHelper::MoveToRecycleBin;
        failure = "could not be moved to the trash";
    } else if (action == "reveal") {
        act = ZK::FileActionHelper::RevealInFolder;
        failure = "could not be shown: no file manager or desktop session answered";
    } else {
        act = ZK::FileActionHelper::OpenWithShell;
        failure = "could not be opened: no application of the desktop took it";
    }
    return answerEdit(request, action, path, [act, failure, path] {
        const std::uint16_t found = HostPaths::checkExists(path);
        if (found)
            return ZK::Answer::error(found);
        if (!act(path)) {
            std::string name;
            ZK::FileActionHelper::GetFileName(path, name);
            return ZK::Answer::error(Status::InternalError, "\"" + ZK::toValidUtf8(name) + "\" " + failure);
        }
        return FileEdits::itemAnswer(path);
    });
}

std::uint16_t FilesResource::answerEdit(const RefPtr<ZK::ServerRequest>& request, const std::string& action,
                                        const std::string& path, std::function<ZK::Answer()> edit) {
    return answerFromJob(request, path, [action, path, edit] {
        ZK::Answer answer = edit();
        if (answer.status >= Status::InternalError)
            log()->warning("Could not ", action, " ", ZK::quotedForLog(path), " (answered ", answer.status,
                           ": the desktop or the system refused)");
        return answer;
    });
}
