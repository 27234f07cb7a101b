/*
 * Renames items, makes folders and restores items from the trash, and turns each outcome into an
 * Answer. The Answer is either a record naming the resulting item (built by itemRecord) or an
 * error with a status and a message for the user. rename and makeFolder share checkNewItem, which
 * tests the parent folder, the name's length and write permission before anything checks whether
 * the name is taken, so the first test that fails picks the status. Names in messages go through
 * shown. itemsAnswer merges the answers of single items into one record for a request about
 * several.
 */
#include "resources/FileEdits.h"

#include "resources/HostPaths.h"
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Platform/TrashRestore.h>
#include <ZKFramework/Utf8.h>

#include <climits>
#include <sys/stat.h>

namespace Status = ZK::HandlerStatus;

namespace FileEdits {
namespace {

using ZK::FileActionHelper;

// Wraps the name GetFileName takes from the path in double quotes, forced to valid UTF-8, so a
// message can always be sent even when the raw name has invalid bytes.
std::string shown(const std::string& path) {
    std::string name;
    FileActionHelper::GetFileName(path, name);
    return "\"" + ZK::toValidUtf8(name) + "\"";
}

// The same file under two names (a file system that ignores letter case).
bool sameFile(const std::string& one, const std::string& other) {
    // Both lstat calls must succeed, and && stops at the first failure, so a missing target counts
    // as a different file. lstat compares a link as itself, never its target.
    struct stat first = {}, second = {};
    return ::lstat(one.c_str(), &first) == 0 && ::lstat(other.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// 0 when a new item may be made at target in folder; else the error answer's
// status with why in message.
std::uint16_t checkNewItem(const std::string& folder, const std::string& target, std::string& message) {
    // The order picks the status when several checks fail: a vanished folder (404) beats a name
    // that is too long (400), which beats missing write permission (403).
    if (!FileActionHelper::IsDirectory(folder)) {
        message = "The folder " + shown(folder) + " is gone";
        return Status::NotFound;
    }
    if (!FileActionHelper::FitsFileSystem(target)) {
        message = "The name " + shown(target) + " is too long for its file system";
        return Status::BadRequest;
    }
    if (!FileActionHelper::CanWriteToPath(folder)) {
        message = "You may not change the folder " + shown(folder);
        return Status::Forbidden;
    }
    return 0;
}

std::string childOf(const std::string& folder, const std::string& name) {
    // Avoids a doubled slash at the root: folder "/" with name "a" gives "/a", and folder "/x"
    // gives "/x/a".
    return (folder == "/" ? "" : folder) + "/" + name;
}

SerializableJsonObject itemRecord(const std::string& path) {
    SerializableJsonObject answer;
    answer["path"] = json::String(ZK::toValidUtf8(path));
    // pathBytes is added only when the path has bytes that toValidUtf8 had to replace, so the
    // client can still address the exact item.
    if (!ZK::isValidUtf8(path))
        answer["pathBytes"] = json::String(ZK::encodePathBytes(path));
    return answer;
}

} // namespace

bool isItemName(const std::string& name) {
    // size() counts bytes, so NAME_MAX bounds the encoded length, not the number of characters.
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

ZK::Answer itemsAnswer(const std::vector<ZK::Answer>& answers) {
    json::Array items;
    for (const ZK::Answer& answer : answers) {
        json::Object item;
        try {
            json::Reader::Read(item, answer.body);
        } catch (const json::Exception&) {
            // An error page without a JSON body: its status says it all.
        }
        // Set after the body is read, so it replaces any "status" member the body already had.
        item["status"] = json::Number(answer.status);
        items.push_back(item);
    }
    SerializableJsonObject record;
    record["items"] = items;
    return ZK::Answer::record(record);
}

ZK::Answer itemAnswer(const std::string& path) {
    return ZK::Answer::record(itemRecord(path));
}

ZK::Answer trashedAnswer(const std::string& path, const std::string& record) {
    SerializableJsonObject answer = itemRecord(path);
    // A record's name that is not UTF-8 could not be sent back as it is.
    if (!record.empty() && ZK::isValidUtf8(record))
        answer["trashRecord"] = json::String(record);
    return ZK::Answer::record(answer);
}

ZK::Answer rename(const std::string& path, const std::string& name, bool overwrite) {
    // A nonzero result of checkExists is reused as the error status, so a missing source answers
    // with whatever status checkExists chose.
    const std::uint16_t found = HostPaths::checkExists(path);
    if (found)
        return ZK::Answer::error(found, shown(path) + " is not there any more");
    std::string folder;
    FileActionHelper::GetParentPath(path, folder);
    const std::string target = childOf(folder, name);
    // Renaming to the current name changes nothing and succeeds at once, before any folder or
    // permission check.
    if (target == path)
        return itemAnswer(path);
    std::string message;
    const std::uint16_t refused = checkNewItem(folder, target, message);
    if (refused)
        return ZK::Answer::error(refused, message);
    // sameFile lets a rename that only changes letter case pass without overwrite, because on a
    // file system that ignores case the target then resolves to the item itself.
    if (!overwrite && HostPaths::checkExists(target) == 0 && !sameFile(path, target))
        return ZK::Answer::error(Status::BadRequest, "An item named " + shown(target) + " exists already");
    if (!FileActionHelper::RenamePath(path, target, overwrite)) {
        // Without overwrite, the name may have been taken meanwhile.
        if (!overwrite && HostPaths::checkExists(target) == 0)
            return ZK::Answer::error(Status::BadRequest,
                                     "An item named " + shown(target) + " exists already");
        return ZK::Answer::error(Status::InternalError,
                                 shown(path) + " could not be renamed to " + shown(target));
    }
    return itemAnswer(target);
}

ZK::Answer makeFolder(const std::string& folder, const std::string& name) {
    const std::string target = childOf(folder, name);
    std::string message;
    const std::uint16_t refused = checkNewItem(folder, target, message);
    if (refused)
        return ZK::Answer::error(refused, message);
    // There is no overwrite here: an existing item of the name, of any kind, refuses the request
    // with 400.
    if (HostPaths::checkExists(target) == 0)
        return ZK::Answer::error(Status::BadRequest, "An item named " + shown(target) + " exists already");
    int error = FileActionHelper::kCreateOk;
    // error is filled in by CreateDirectories; only kCreateAccessDenied maps to 403, and every
    // other failure maps to 500.
    if (!FileActionHelper::CreateDirectories(target, false, &error))
        return ZK::Answer::error(error == FileActionHelper::kCreateAccessDenied ? Status::Forbidden
                                                                                : Status::InternalError,
                                 "The folder " + shown(target) + " could not be made");
    return itemAnswer(target);
}

ZK::Answer restore(const std::string& path, const std::string& record) {
    std::string reason;
    // NotFound maps to 404 and NameTaken to 400; Failed, or any value not listed, falls through to
    // 500. Every case carries the platform's reason as its message.
    switch (ZK::Platform::restoreFromTrash(path, record, reason)) {
    case ZK::Platform::TrashRestore::Restored:
        return itemAnswer(path);
    case ZK::Platform::TrashRestore::NotInTrash:
        return ZK::Answer::error(Status::NotFound, ZK::toValidUtf8(reason));
    case ZK::Platform::TrashRestore::NameTaken:
        return ZK::Answer::error(Status::BadRequest, ZK::toValidUtf8(reason));
    case ZK::Platform::TrashRestore::Failed:
        break;
    }
    return ZK::Answer::error(Status::InternalError, ZK::toValidUtf8(reason));
}

} // namespace FileEdits
