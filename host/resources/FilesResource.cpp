/*
 * Serves the "files" resource: handleAuthorized picks the action from the next path segment and
 * the method, each handler checks the query or JSON body on the calling thread, and the work is
 * handed to the file-system pool through answerFromJob as a lambda holding copies of what it
 * needs. Listings share a ListingCache through a shared pointer, so a job that returns late still
 * has it; watches and searches go to FolderWatches and FileSearches, which the destructor stops.
 * Trash, reveal, open, restore, rename and folder are built as functions answering an Answer and
 * run by runEdit, with their calls charged to the item's folder's mount; given a "websocketId", an
 * edit that ends late reports to that client as "files.late".
 */
#include "resources/FilesResource.h"

#include "resources/FileEdits.h"
#include "resources/FilePreviews.h"
#include "resources/FileProperties.h"
#include "resources/FileSearches.h"
#include "resources/FolderListing.h"
#include "resources/FolderWatches.h"
#include "resources/HostPaths.h"
#include <ZKFramework/AppServer/EventOutlet.h>
#include "resources/ListingCache.h"
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Json/IntegerMember.h>
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Logging/QuotedForLog.h>
#include <ZKFramework/Platform/Desktop.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/PathWalk.h>
#include <ZKFramework/Platform/TrashRestore.h>
#include <ZKFramework/Utf8.h>

#include <boost/lexical_cast/try_lexical_convert.hpp>

#include <cerrno>
#include <map>
#include <set>

namespace Status = ZK::HandlerStatus;

namespace {

ZK::LoggingComponent* log() {
    return ZK::Logger::getInstance().getComponent("Files");
}

// A page of the listing (start and count, a missing one 0), its order and
// what it leaves out.
struct Page {
    ListingOrder order;
    // True once the query holds start or count; only then is the answer the paged {"total",
    // "start", "items"} form.
    bool asked = false;
    std::size_t start = 0;
    std::size_t count = 0;
};

bool readCount(const std::string& text, std::size_t& value) {
    // Digits only, so a sign, a space or an empty text is refused before the conversion, which
    // still fails on a number beyond size_t, such as "99999999999999999999".
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
           boost::conversion::try_lexical_convert(text, value);
}

// False for a page asked for with a value that is not a count, or an order
// that is not one.
bool readPage(std::map<std::string, std::string>& parameters, Page& page) {
    // The order is read first, so a bad sort, order, hidden or filter fails the request even when
    // no page is asked for.
    if (!page.order.read(parameters))
        return false;
    const bool hasStart = parameters.count("start") != 0, hasCount = parameters.count("count") != 0;
    if (!hasStart && !hasCount)
        return true;
    page.asked = true;
    // Only count is bounded; a start past the end is accepted and gives an empty "items", and so
    // does count=0, e.g. start=5&count=0 answers [] with the total.
    return (!hasStart || readCount(parameters["start"], page.start)) &&
           (!hasCount || readCount(parameters["count"], page.count)) &&
           page.count <= FolderListing::MaxItemsPerAnswer;
}

ZK::Answer listingAnswer(const std::string& folder, const Page& page, ListingCache& cache) {
    FolderListing listing;
    std::string error;
    const std::uint16_t status = listing.read(folder, page.order, &cache, error);
    // Only an internal failure is logged; a folder that is missing or may not be read goes back to
    // the client with its status alone.
    if (status == Status::InternalError)
        log()->warning("Could not list ", ZK::quotedForLog(folder), ": ", error);
    if (status)
        return ZK::Answer::error(status, ZK::toValidUtf8(error));
    if (!page.asked) {
        // An unpaged listing of more than MaxItemsPerAnswer items is refused with 400, telling the
        // client to ask in pages.
        if (listing.size() > FolderListing::MaxItemsPerAnswer)
            return ZK::Answer::error(
                Status::BadRequest, "The folder holds " + std::to_string(listing.size()) +
                                        " items: ask for it in pages of at most " +
                                        std::to_string(FolderListing::MaxItemsPerAnswer) + " (start, count)");
        return ZK::Answer::json(listing.detailsJson(0, listing.size()));
    }
    // "total" counts every item left after the filter and the hidden rule, not only those of the
    // page.
    return ZK::Answer::json("{\"total\" : " + std::to_string(listing.size()) +
                            ", \"start\" : " + std::to_string(page.start) +
                            ", \"items\" : " + listing.detailsJson(page.start, page.count) + "}");
}

} // namespace

FilesResource::FilesResource(const AccessToken& token, ZK::BlockingWorkPool& fileWork,
                             std::shared_ptr<ZK::EventOutlet> events)
    : HostResource("files", token, fileWork), _events(events), _listings(std::make_shared<ListingCache>()),
      _watches(std::make_shared<FolderWatches>(events)), _searches(std::make_shared<FileSearches>(events)) {}

// Jobs hold their own copies of these shared pointers and may outlive the resource, so the watches
// and searches are stopped here explicitly.
FilesResource::~FilesResource() {
    _watches->stop();
    _searches->stop();
}

std::uint16_t FilesResource::handleAuthorized(const RefPtr<ZK::ServerRequest>& request) {
    // The segment is only looked at, not taken, so the base class still finds "content" as the
    // next segment.
    if (request->isPathExhausted() || request->getSegments()[request->getSegmentIndex()] == "content")
        return HostResource::handleAuthorized(request); // the child "content"
    std::string action;
    request->nextSegment(action);
    // A cancel is matched before the path must end, because search/N and size/N carry one more
    // segment, the id.
    if ((action == "search" || action == "size") && request->getMethodCode() == ZK::MethodCodes::Delete)
        return cancelSearch(action, request);
    // Every other action must be the last segment; anything after it is not this resource's.
    if (!request->isPathExhausted())
        return Status::NotHandled;
    if ((action == "details" || action == "thumbnail") && request->getMethodCode() == ZK::MethodCodes::Get)
        return handleLook(action, request);
    if (request->getMethodCode() != ZK::MethodCodes::Post)
        return Status::NotHandled;
    if (action == "watch" || action == "unwatch")
        return handleWatch(action, request);
    if (action == "search" || action == "size")
        return startSearch(action, request);
    // Whatever is left, known action or not, goes to handleAction, which answers NotHandled for a
    // name it does not know.
    return handleAction(action, request);
}

std::uint16_t FilesResource::handleGet(const RefPtr<ZK::ServerRequest>& request) {
    std::map<std::string, std::string> parameters;
    request->getUrl().getQueryParameters(parameters, true);
    std::string path;
    Page page;
    // A path that fails normalising answers its status at once, before any job is queued.
    const std::uint16_t status = HostPaths::normalise(parameters["path"], path);
    if (status)
        return status;
    if (!readPage(parameters, page))
        return Status::BadRequest;
    // The cache is captured by shared pointer, not through this, so a job ending after the
    // resource is gone still has it.
    std::shared_ptr<ListingCache> listings = _listings;
    return answerFromJob(request, [path, page, listings] {
        // The walk follows every link itself; a link that leads nowhere is
        // described as the link it is.
        ZK::Platform::WalkedPath item;
        int failure = item.walk(path, true);
        // ENOENT while following links means a dangling link (or nothing at all); walking without
        // following then describes the link itself.
        if (failure == ENOENT)
            failure = item.walk(path, false);
        ZK::Platform::PathStatus status;
        // When the walk succeeded but the status call fails, errno is taken as the failure and
        // mapped to an HTTP status.
        if (!failure && !item.status(status))
            failure = errno;
        if (failure)
            return ZK::Answer::error(HostPaths::statusOfError(failure));
        // A file answers its own details; the page and order are ignored for it.
        if (!status.directory)
            return ZK::Answer::record(ZK::FileActionHelper::DescribeFile(path, true, status.regularFile,
                                                                         status.size, status.modified));
        return listingAnswer(path, page, *listings);
    });
}

std::uint16_t FilesResource::handleLook(const std::string& action, const RefPtr<ZK::ServerRequest>& request) {
    std::map<std::string, std::string> parameters;
    request->getUrl().getQueryParameters(parameters, true);
    std::string path;
    const std::uint16_t status = HostPaths::normalise(parameters["path"], path);
    if (status)
        return status;
    if (action == "details")
        return answerFromJob(request, [path] { return FileProperties::describe(path); });
    const auto size = parameters.find("size");
    // A missing size means "normal"; any other value than the two is refused now, with no job.
    const std::string wanted = size == parameters.end() ? "normal" : size->second;
    if (wanted != "normal" && wanted != "large")
        return answerNow(request, ZK::Answer::error(Status::BadRequest, "size is \"normal\" or \"large\""));
    return answerFromJob(request, [path, wanted] { return FilePreviews::thumbnail(path, wanted); });
}

std::uint16_t FilesResource::handleWatch(const std::string& action,
                                         const RefPtr<ZK::ServerRequest>& request) {
    json::Object body;
    std::string path;
    ZK::Answer refusal;
    if (!parseBody(request, body, refusal))
        return answerNow(request, refusal);
    const std::uint16_t status = HostPaths::fromBody(body, "path", path);
    if (status)
        return status;
    std::int64_t client = 0;
    std::string invalid;
    // Here websocketId must be present; when it is merely missing, invalid is empty and the fixed
    // message is used instead.
    if (json::readIntegerMember(body, "websocketId", client, invalid) != json::IntegerMember::Read)
        return answerNow(
            request,
            ZK::Answer::error(Status::BadRequest, invalid.empty() ? "\"websocketId\" is missing" : invalid));
    // Copied so the lambdas hold the watches alive on their own.
    std::shared_ptr<FolderWatches> watches = _watches;
    if (action == "unwatch")
        return answerFromJob(request, [watches, path, client] { return watches->unwatch(path, client); });
    return answerFromJob(request, [watches, path, client] { return watches->watch(path, client); });
}

std::uint16_t FilesResource::startSearch(const std::string& action,
                                         const RefPtr<ZK::ServerRequest>& request) {
    json::Object body;
    ZK::Answer refusal;
    if (!parseBody(request, body, refusal))
        return answerNow(request, refusal);
    FileSearches::Request search;
    const std::uint16_t status = HostPaths::fromBody(body, "path", search.folder);
    if (status)
        return status;
    // A size is measured without a text.
    search.sizes = action == "size";
    const auto text = body.find("text");
    // The assignment inside the test copies the text only once it is known to be a string; its
    // length is bounded by the same MaxFilterBytes as a listing's filter.
    if (!search.sizes && (text == body.end() || !text->element.is<json::String>() ||
                          (search.text = text->element.as<json::String>().value()).empty() ||
                          search.text.size() > ListingOrder::MaxFilterBytes))
        return answerNow(request,
                         ZK::Answer::error(Status::BadRequest,
                                           "\"text\" must be a text of 1 to " +
                                               std::to_string(ListingOrder::MaxFilterBytes) + " bytes"));
    std::string invalid;
    // websocketId is required but limit is optional: only an invalid limit fails, a missing one
    // keeps DefaultResults (1000). A limit of 0 or above MaxResults (10000) is refused too, e.g.
    // 10001 gets the fixed message, since invalid stays empty for it.
    if (json::readIntegerMember(body, "websocketId", search.client, invalid) != json::IntegerMember::Read ||
        json::readIntegerMember(body, "limit", search.limit, invalid) == json::IntegerMember::Invalid ||
        search.limit == 0 || search.limit > FileSearches::MaxResults)
        return answerNow(request,
                         ZK::Answer::error(Status::BadRequest,
                                           invalid.empty() ? "A search needs \"websocketId\" and a "
                                                             "\"limit\" of 1 to " +
                                                                 std::to_string(FileSearches::MaxResults)
                                                           : invalid));
    const auto otherMounts = body.find("otherMounts");
    // An otherMounts that is absent or not a boolean counts as false.
    search.otherMounts = otherMounts != body.end() && otherMounts->element.is<json::Boolean>() &&
                         otherMounts->element.as<json::Boolean>().value();
    std::shared_ptr<FileSearches> searches = _searches;
    return answerFromJob(request, [searches, search] { return searches->start(search); });
}

std::uint16_t FilesResource::cancelSearch(const std::string& kind, const RefPtr<ZK::ServerRequest>& request) {
    std::string segment;
    std::int64_t id;
    // Each failure answers 404: no id, more segments, a non-digit or overflowing id, or an id that
    // cancel does not know. The id is cancelled whatever its kind; kind only names the answer's
    // key, {"search": N} or {"size": N}.
    if (!request->nextSegment(segment) || !request->isPathExhausted() || segment.empty() ||
        segment.find_first_not_of("0123456789") != std::string::npos ||
        !boost::conversion::try_lexical_convert(segment, id) || !_searches->cancel(id))
        return Status::NotFound;
    _JSON_BUILDER answer;
    answer(kind, id);
    // Answered at once, on the calling thread, with no job queued.
    return answerNow(request, ZK::Answer::record(answer));
}

std::uint16_t FilesResource::handleAction(const std::string& action,
                                          const RefPtr<ZK::ServerRequest>& request) {
    static const std::set<std::string> actions = {"trash", "reveal", "open", "restore", "rename", "folder"};
    // An unknown action is turned down before the body is parsed.
    if (actions.count(action) == 0)
        return Status::NotHandled;
    json::Object body;
    std::string path;
    ZK::Answer refusal;
    if (!parseBody(request, body, refusal))
        return answerNow(request, refusal);
    const auto items = body.find("items");
    // Only trash and restore take "items"; for the other actions the member is ignored. An "items"
    // that is not an array is 400.
    if ((action == "trash" || action == "restore") && items != body.end())
        return items->element.is<json::Array>()
                   ? answerItems(action, request, items->element.as<json::Array>())
                   : Status::BadRequest;
    const std::uint16_t status = HostPaths::fromBody(body, "path", path);
    if (status)
        return status;
    std::int64_t client = 0;
    std::string invalid;
    // websocketId is optional here; a missing one leaves client 0, which answerEdit takes as no
    // client to tell of a late outcome.
    if (json::readIntegerMember(body, "websocketId", client, invalid) == json::IntegerMember::Invalid)
        return answerNow(request, ZK::Answer::error(Status::BadRequest, invalid));
    if (action == "rename" || action == "folder") {
        const auto name = body.find("name");
        if (name == body.end() || !name->element.is<json::String>() ||
            !FileEdits::isItemName(name->element.as<json::String>().value()))
            return Status::BadRequest;
        const std::string given = name->element.as<json::String>().value();
        const auto overwrite = body.find("overwrite");
        // overwrite counts only when it is a boolean true, and only rename uses it.
        const bool replace = overwrite != body.end() && overwrite->element.is<json::Boolean>() &&
                             overwrite->element.as<json::Boolean>().value();
        if (action == "rename")
            return answerEdit(
                request, action, path,
                [path, given, replace] { return FileEdits::rename(path, given, replace); }, client);
        return answerEdit(
            request, action, path, [path, given] { return FileEdits::makeFolder(path, given); }, client);
    }
    if (action == "restore") {
        std::string given;
        // A restore without "record" goes on with an empty one.
        if (!recordOf(body, given))
            return Status::BadRequest;
        return answerEdit(
            request, action, path, [path, given] { return FileEdits::restore(path, given); }, client);
    }
    if (action == "trash")
        return answerEdit(request, action, path, desktopEdit(action, path), client);
    // reveal and open reach here; they are passed no client, so they never send "files.late".
    return answerDesktopAction(action, request, path);
}

std::uint16_t FilesResource::answerDesktopAction(const std::string& action,
                                                 const RefPtr<ZK::ServerRequest>& request,
                                                 const std::string& path) {
    return answerEdit(request, action, path, desktopEdit(action, path));
}

std::function<ZK::Answer()> FilesResource::desktopEdit(const std::string& action, const std::string& path) {
    using Action = bool (*)(const std::string&, std::string&);
    Action act;
    std::string failure;
    if (action == "trash") {
        act = ZK::Platform::moveToTrash;
        failure = "could not be moved to the trash";
    } else if (action == "reveal") {
        act = [](const std::string& item, std::string&) {
            return ZK::FileActionHelper::RevealInFolder(item);
        };
        failure = "could not be shown: no file manager or desktop session answered";
    } else {
        act = [](const std::string& item, std::string&) {
            return ZK::FileActionHelper::OpenWithShell(item);
        };
        failure = "could not be opened: no application of the desktop took it";
    }
    // The item's existence is checked when the edit runs on the pool, not when it is built, so an
    // item removed meanwhile answers its own error status.
    return [action, act, failure, path] {
        const std::uint16_t found = HostPaths::checkExists(path);
        if (found)
            return ZK::Answer::error(found);
        std::string why;
        if (!act(path, why)) {
            std::string name;
            ZK::FileActionHelper::GetFileName(path, name);
            return ZK::Answer::error(Status::InternalError,
                                     "\"" + ZK::toValidUtf8(name) + "\" " + failure +
                                         (why.empty() ? "" : ": " + ZK::toValidUtf8(why)));
        }
        if (action == "trash")
            return FileEdits::trashedAnswer(path, ZK::Platform::newestTrashRecord(path));
        return FileEdits::itemAnswer(path);
    };
}

std::uint16_t FilesResource::answerEdit(const RefPtr<ZK::ServerRequest>& request, const std::string& action,
                                        const std::string& path, std::function<ZK::Answer()> edit,
                                        std::int64_t client) {
    // reveal and open change nothing, so they run as Read work; every other edit is Change work.
    const bool change = action != "reveal" && action != "open";
    ZK::LateOutcome late;
    // Without a client, late stays empty and nothing is sent for an edit that ends after its
    // answer.
    if (client != 0)
        late = [events = _events, client, action, path](const ZK::Answer& answer) {
            SerializableJsonObject outcome;
            outcome["action"] = json::String(action);
            outcome["path"] = json::String(ZK::toValidUtf8(path));
            outcome["status"] = json::Number(answer.status);
            json::Object record;
            // The answer's body is parsed back so the event carries it as JSON; a body that does
            // not parse is left out, and the status still says it.
            try {
                json::Reader::Read(record, answer.body);
                outcome["answer"] = record;
            } catch (const json::Exception&) {
                // An answer without a JSON body: its status says it.
            }
            events->sendEventTo("files.late", &outcome, client);
        };
    return answerFromJob(
        request, [action, path, edit] { return runEdit(action, path, edit); },
        change ? ZK::WorkKind::Change : ZK::WorkKind::Read, std::move(late));
}

ZK::Answer FilesResource::runEdit(const std::string& action, const std::string& path,
                                  const std::function<ZK::Answer()>& edit) {
    // The way to the folder is walked first, so that a link or a mount on
    // it that does not answer is charged to where it hangs; the edit's calls
    // are then charged to the folder's mount. A restore's calls are charged
    // one by one where they go.
    std::string folder = path;
    // For "folder" the path is the folder the new one goes in; for every other action it is the
    // item, so its parent is walked.
    if (action != "folder")
        ZK::FileActionHelper::GetParentPath(path, folder);
    ZK::Platform::WalkedPath way;
    ZK::Answer answer;
    // A folder that is not there: the edit says so in its words.
    if (way.walk(folder, true) != 0 || action == "restore") {
        answer = edit();
    } else {
        // The mount call lasts as long as this block, so only the edit's calls are charged to the
        // folder's mount.
        ZK::Platform::MountCall call(way.mount());
        answer = edit();
    }
    // Statuses of 500 and above are logged; the client's errors, below 500, are not.
    if (answer.status >= Status::InternalError)
        log()->warning("Could not ", action, " ", ZK::quotedForLog(path), " (answered ", answer.status,
                       ": the desktop or the system refused)");
    return answer;
}

std::uint16_t FilesResource::answerItems(const std::string& action, const RefPtr<ZK::ServerRequest>& request,
                                         const json::Array& items) {
    // The count is checked before any item, so an empty list or one past MaxItems is refused as a
    // whole.
    if (items.empty() || items.size() > FileEdits::MaxItems)
        return answerNow(request, ZK::Answer::error(Status::BadRequest,
                                                    "\"items\" must list 1 to " +
                                                        std::to_string(FileEdits::MaxItems) + " items"));
    std::vector<std::pair<std::string, std::function<ZK::Answer()>>> edits;
    for (const auto& item : items) {
        std::string path, record;
        // One bad item refuses the whole request before any edit runs; a trash item's "record" is
        // checked too, but then not used.
        if (!item.is<json::Object>() || HostPaths::fromBody(item.as<json::Object>(), "path", path) ||
            !recordOf(item.as<json::Object>(), record))
            return answerNow(request,
                             ZK::Answer::error(Status::BadRequest, "Each item is {\"path\"} (and a restore's "
                                                                   "\"record\")"));
        edits.emplace_back(
            path, action == "trash" ? desktopEdit(action, path)
                                    : [path, record] { return FileEdits::restore(path, record); });
    }
    return answerFromJob(
        request,
        [action, edits] {
            std::vector<ZK::Answer> answers;
            for (const auto& edit : edits) {
                // One item's file system that does not answer fails that item.
                try {
                    ZK::Answer answer = runEdit(action, edit.first, edit.second);
                    // A body-less answer is swapped for errorAnswer of its status, so each entry
                    // of "items" has a body to show.
                    answers.push_back(answer.body.empty() ? errorAnswer(answer.status) : answer);
                } catch (const ZK::Platform::CallRefused& refused) {
                    // An aborted job stops the whole list; any other refusal fails only its item
                    // with 503, and the items after it still run.
                    if (refused.reason == ZK::Platform::CallRefused::Aborted)
                        throw;
                    answers.push_back(ZK::Answer::error(Status::Unavailable, refused.what()));
                }
            }
            return FileEdits::itemsAnswer(answers);
        },
        ZK::WorkKind::Change);
}

bool FilesResource::recordOf(const json::Object& body, std::string& record) {
    // The record trashing answered: a name in the trash, not a path.
    const auto found = body.find("record");
    // No "record" is not an error: the caller's record is left as it was, empty in every caller
    // here.
    if (found == body.end())
        return true;
    return found->element.is<json::String>() &&
           FileEdits::isItemName(record = found->element.as<json::String>().value());
}
