/*
 * Runs one transfer on a pool worker. run checks that the target is a folder, measures every
 * source for the totals, then moves or copies each source into the target, walking folders
 * recursively. Failures and skips are recorded in Outcome and the walk goes on; only a cancel
 * (Stopped) or a refused mount call unwinds to run. A name conflict follows _policy, and when that
 * is Ask the worker blocks in ask until answer, called on a request thread, wakes it under
 * _askLock. Only the first call to finish, from run or from any of the pool callbacks, removes the
 * job from its table and sends job.done.
 */
#include "resources/TransferJob.h"

#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Platform/Desktop.h>
#include <ZKFramework/Platform/FileCopy.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/PathWalk.h>
#include <ZKFramework/Platform/TrashRestore.h>
#include <ZKFramework/Utf8.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Buffer size, 1 MiB, for the chunked copy used when the kernel range copy is unsupported.
constexpr std::size_t ChunkSize = 1 << 20;
// A piece copied in the kernel: a cancel is seen between two.
constexpr std::size_t RangePieceSize = 16 << 20;
// report sends progress at most this often unless told to send now.
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

// Raised when the job is cancelled: unwinds to run.
struct Stopped {};

// childOf("/", "a") is "/a" and childOf("/x", "a") is "/x/a", so the root never doubles the slash.
std::string childOf(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

// nameOf("/x/y.txt") is "y.txt"; nameOf("/") is "".
std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// lstat, so a dangling link still counts as existing and its name is not reused.
bool exists(const std::string& path) {
    struct stat facts;
    return ::lstat(path.c_str(), &facts) == 0;
}

// The names in a folder, without "." and ".."; false when it cannot be read.
bool namesIn(const std::string& folder, std::vector<std::string>& names) {
    // Names are appended in readdir's order, unsorted.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

// "name (n)" before the extension of a file ("a (2).txt"), after a folder's.
std::string numbered(const std::string& name, unsigned number, bool folder) {
    // numbered("a.txt", 2, false) gives "a (2).txt", and "a.tar.gz" gives "a.tar (2).gz".
    // ".bashrc" has its dot at 0, so it gives ".bashrc (2)", and a folder "x.d" gives "x.d (2)".
    const std::size_t dot = folder ? std::string::npos : name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    return stem + " (" + std::to_string(number) + ")" + extension;
}

// Null for regular files, folders and links, the kinds that are copied.
const char* specialKind(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return nullptr;
}

// Gives path the facts' access and modification times, without following
// a link.
bool keepTimes(const std::string& path, const struct stat& facts) {
    // The times come from the source's stat; AT_SYMLINK_NOFOLLOW sets a copied link's own times,
    // not its target's.
    const timespec times[2] = {facts.st_atim, facts.st_mtim};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string why(int error) {
    return std::strerror(error);
}

SerializableJsonObject pathRecord(const std::string& path) {
    SerializableJsonObject record;
    record["path"] = json::String(ZK::toValidUtf8(path));
    return record;
}

} // namespace

// Counters and lists the walk fills; finish reads them for job.done.
struct TransferJob::Outcome {
    std::uint64_t items = 0, itemsTotal = 0, bytes = 0, bytesTotal = 0;
    json::Array skipped, failed, replaced;
};

// _policy starts as the request's conflict policy; an answer given forAll replaces it.
TransferJob::TransferJob(Request request, EventSender send, std::shared_ptr<JobTable> table)
    : _request(std::move(request)), _send(std::move(send)), _table(std::move(table)), _outcome(new Outcome),
      _policy(_request.conflict) {}

TransferJob::~TransferJob() = default;

// Runs on a request thread. It returns false unless the worker is blocked in ask, or when the
// choice is Ask itself. The answer is stored under the lock and wakes the wait.
bool TransferJob::answer(Conflict choice, bool forAll) {
    std::lock_guard<std::mutex> lock(_askLock);
    if (!_asking || choice == Conflict::Ask)
        return false;
    _hasAnswer = true;
    _answer = choice;
    _answerForAll = forAll;
    _answered.notify_all();
    return true;
}

void TransferJob::stopIfAborted() {
    if (isAborted())
        throw Stopped();
}

// abort comes first so that isAborted holds, then the job ends as aborted with its empty outcome.
void TransferJob::endUnstarted() {
    abort();
    finish(ZK::JobResult::Aborted);
}

// The notify lets ask's wait re-check isAborted and throw Stopped. No outcome is sent, because the
// worker may still be writing it.
void TransferJob::onGivenUp(const ZK::BlockingWorkPool::GiveUp&) {
    {
        // A job waiting for an answer stops waiting.
        std::lock_guard<std::mutex> lock(_askLock);
        _answered.notify_all();
    }
    finish(ZK::JobResult::Aborted, false);
}

void TransferJob::onRefused(ZK::BlockingWorkPool::Refusal) {
    fail("", "No file-system worker can take the job now");
    finish(ZK::JobResult::Failed);
}

// Any result other than Aborted becomes Failed; when run already finished, finish does nothing.
void TransferJob::onFinished(ZK::JobResult reason) {
    finish(reason == ZK::JobResult::Aborted ? ZK::JobResult::Aborted : ZK::JobResult::Failed);
}

// lstat, so a link counts as one item and is not followed. A path that cannot be looked at adds
// nothing, and a folder that cannot be read counts as one item.
void TransferJob::measure(const std::string& path) {
    stopIfAborted();
    struct stat facts;
    if (::lstat(path.c_str(), &facts) != 0)
        return;
    ++_outcome->itemsTotal;
    if (S_ISREG(facts.st_mode))
        _outcome->bytesTotal += static_cast<std::uint64_t>(facts.st_size);
    std::vector<std::string> names;
    if (S_ISDIR(facts.st_mode) && namesIn(path, names))
        for (const std::string& name : names)
            measure(childOf(path, name));
}

ZK::JobResult TransferJob::run() {
    try {
        struct stat target;
        // stat follows links, so a link to a folder is accepted as the target.
        if (::stat(_request.target.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
            fail(_request.target, "The target is not a folder");
            return finish(ZK::JobResult::Failed);
        }
        // All totals are measured first, so the first progress event already carries bytesTotal
        // and itemsTotal.
        for (const std::string& source : _request.sources)
            measure(source);
        report(true);
        for (const std::string& source : _request.sources) {
            // Into itself (or where it is already) it cannot go.
            const std::string prefix = source == "/" ? "/" : source + "/";
            if (_request.target == source || _request.target.compare(0, prefix.size(), prefix) == 0) {
                fail(source, "A folder cannot go into itself");
                continue;
            }
            // top is true only here, so only a top-level item may be renamed or have its source
            // removed.
            transfer(source, _request.target, nameOf(source), true);
        }
        report(true);
        // Skipped items do not fail the job; a single failed entry does.
        return finish(_outcome->failed.empty() ? ZK::JobResult::Success : ZK::JobResult::Failed);
    } catch (const Stopped&) {
        return finish(ZK::JobResult::Aborted);
    } catch (const ZK::Platform::CallRefused& refused) {
        // A mount call refused because the job was cancelled ends the job as aborted and is not
        // recorded as a failure.
        if (refused.reason == ZK::Platform::CallRefused::Aborted)
            return finish(ZK::JobResult::Aborted);
        fail(refused.mountPoint,
             "The file system at " + ZK::toValidUtf8(refused.mountPoint) + " is not answering");
        return finish(ZK::JobResult::Failed);
    }
}

bool TransferJob::transfer(const std::string& source, const std::string& folder, const std::string& name,
                           bool top) {
    // Each item is looked at with lstat, so links are copied as links.
    stopIfAborted();
    struct stat facts;
    if (::lstat(source.c_str(), &facts) != 0) {
        fail(source, why(errno));
        return false;
    }
    if (const char* kind = specialKind(facts.st_mode)) {
        skip(source, std::string("It is ") + kind + ", which is not copied");
        return false;
    }
    // resolve may ask, move the existing item to the trash, or pick a numbered name; an empty
    // result means it already recorded the skip or failure.
    const std::string chosen = resolve(source, folder, name);
    if (chosen.empty())
        return false;
    const std::string target = childOf(folder, chosen);
    if (_request.mode == Mode::Move && top) {
        struct stat into;
        // Within one file system a move is a rename, never over anything.
        if (::stat(folder.c_str(), &into) == 0 && into.st_dev == facts.st_dev) {
            const int error = ZK::Platform::renameFile(source, target, false);
            if (error == 0) {
                // Counts the moved tree without losing the total. With a total of 100 and a moved
                // folder of 40 items, itemsTotal is set to 0, measure makes it 40, the swap puts
                // 100 back and leaves 40 in before, and items grows by 40.
                std::uint64_t before = _outcome->itemsTotal;
                _outcome->itemsTotal = 0;
                measure(target);
                std::swap(before, _outcome->itemsTotal);
                _outcome->items += before;
                report(false);
                return true;
            }
            if (error != EXDEV) {
                fail(source, why(error));
                return false;
            }
        }
    }
    // A move removes the source only when every part of it was copied whole, so after a partial
    // copy the original stays.
    const bool whole = copyItem(source, facts, target);
    if (whole && _request.mode == Mode::Move && top)
        return removeSource(source);
    return whole;
}

std::string TransferJob::resolve(const std::string& source, const std::string& folder,
                                 const std::string& name) {
    // A name still free is kept as it is, with no question asked.
    std::string target = childOf(folder, name);
    if (!exists(target))
        return name;
    Conflict choice = _policy == Conflict::Ask ? ask(source, target) : _policy;
    if (choice == Conflict::Skip) {
        skip(source, "An item named " + ZK::toValidUtf8(name) + " is in the target folder");
        return std::string();
    }
    // Replacing moves the existing item to the trash rather than deleting it, and records it under
    // replaced. trashRecord is added only when the record is non-empty and valid UTF-8.
    if (choice == Conflict::Replace) {
        std::string reason;
        if (!ZK::Platform::moveToTrash(target, reason)) {
            fail(source, "What it would replace could not be moved to the trash: " + ZK::toValidUtf8(reason));
            return std::string();
        }
        SerializableJsonObject replaced = pathRecord(target);
        const std::string record = ZK::Platform::newestTrashRecord(target);
        if (!record.empty() && ZK::isValidUtf8(record))
            replaced["trashRecord"] = json::String(record);
        _outcome->replaced.push_back(replaced);
        return name;
    }
    // Keep-both tries "name (2)", "name (3)" and so on. A folder's name is not split at a dot, and
    // a name longer than NAME_MAX fails the item.
    struct stat facts;
    const bool folderItem = ::lstat(source.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
    for (unsigned number = 2;; ++number) {
        const std::string other = numbered(name, number, folderItem);
        if (other.size() > NAME_MAX) {
            fail(source, "No free name is left for it in the target folder");
            return std::string();
        }
        if (!exists(childOf(folder, other)))
            return other;
    }
}

TransferJob::Conflict TransferJob::ask(const std::string& source, const std::string& target) {
    SerializableJsonObject conflict = pathRecord(source);
    conflict["job"] = json::Number(static_cast<double>(id()));
    conflict["target"] = json::String(ZK::toValidUtf8(target));
    // _hasAnswer is reset before the event is sent, so an earlier answer is never taken for this
    // conflict.
    std::unique_lock<std::mutex> lock(_askLock);
    _asking = true;
    _hasAnswer = false;
    // The lock is released around _send, because answer takes _askLock, and a call reaching it
    // during the send would otherwise block.
    lock.unlock();
    _send("job.conflict", &conflict);
    lock.lock();
    // The wait ends on an answer or on a cancel; onGivenUp's notify wakes it for the latter.
    _answered.wait(lock, [this] { return _hasAnswer || isAborted(); });
    _asking = false;
    if (!_hasAnswer)
        throw Stopped();
    // With forAll, the choice becomes the policy for every later conflict in this job.
    if (_answerForAll)
        _policy = _answer;
    return _answer;
}

bool TransferJob::copyItem(const std::string& source, const struct stat& facts, const std::string& target) {
    if (S_ISLNK(facts.st_mode)) {
        // readlink does not end its result with a null byte, so only length bytes of the buffer
        // are used.
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(source.c_str(), &link[0], link.size());
        if (length < 0 ||
            ::symlink(link.substr(0, static_cast<std::size_t>(length)).c_str(), target.c_str()) != 0) {
            fail(source, why(errno));
            return false;
        }
        keepTimes(target, facts);
        countItem(0);
        return true;
    }
    if (S_ISREG(facts.st_mode))
        return copyFile(source, facts, target);
    // The folder is made 0700 so the job can write its contents whatever the source's mode; the
    // real mode is set after the contents.
    if (::mkdir(target.c_str(), 0700) != 0) {
        fail(source, why(errno));
        return false;
    }
    countItem(0);
    std::vector<std::string> names;
    if (!namesIn(source, names)) {
        fail(source, why(errno));
        return false;
    }
    bool whole = true;
    for (const std::string& name : names) {
        const std::string child = childOf(source, name);
        stopIfAborted();
        struct stat childFacts;
        if (::lstat(child.c_str(), &childFacts) != 0) {
            fail(child, why(errno));
            whole = false;
            continue;
        }
        if (const char* kind = specialKind(childFacts.st_mode)) {
            skip(child, std::string("It is ") + kind + ", which is not copied");
            whole = false;
            continue;
        }
        // The call comes before && whole, so each child is copied even after an earlier one
        // failed.
        whole = copyItem(child, childFacts, childOf(target, name)) && whole;
    }
    // The folder's own mode and times last: its contents changed them.
    if (::chmod(target.c_str(), facts.st_mode & 07777) != 0 || !keepTimes(target, facts)) {
        fail(source, why(errno));
        return false;
    }
    return whole;
}

bool TransferJob::copyFile(const std::string& source, const struct stat& facts, const std::string& target) {
    // The data goes to a side file first, and only a completed copy is put at the target name.
    const ZK::Platform::CopySource from(source);
    if (!from.isOpen()) {
        fail(source, ZK::Platform::describe(from.status()));
        return false;
    }
    ZK::Platform::SideFile side(target);
    if (!side.isOpen()) {
        fail(source, "Could not create a file in the target folder");
        return false;
    }
    // In the kernel where it can; else through a buffer of ours, made only
    // then.
    ZK::Platform::RangeCopy range(from.descriptor(), side.descriptor(), RangePieceSize);
    std::optional<ZK::Platform::ChunkedCopy> chunks;
    // The source's mount id, so each piece runs as a call on that mount.
    const int mount = ZK::Platform::mountIdOf(from.descriptor());
    std::uint64_t counted = 0;
    for (;;) {
        stopIfAborted();
        bool finished = false, copied = false, readFailed = false;
        {
            // The job slots bound transfers: a piece takes no share of the
            // mount from requests.
            const ZK::Platform::MountCall call(mount, ZK::Platform::MountCall::Share::None);
            // An Unsupported range step switches the rest of the file to chunks and counts as a
            // step, so the loop goes round again.
            if (!chunks) {
                const ZK::Platform::RangeCopy::Step step = range.next();
                if (step == ZK::Platform::RangeCopy::Step::Unsupported)
                    chunks.emplace(from.descriptor(), side.descriptor(), ChunkSize);
                finished = step == ZK::Platform::RangeCopy::Step::Finished;
                copied = step == ZK::Platform::RangeCopy::Step::Copied ||
                         step == ZK::Platform::RangeCopy::Step::Unsupported;
            } else {
                const ZK::Platform::ChunkedCopy::Step step = chunks->next();
                finished = step == ZK::Platform::ChunkedCopy::Step::Finished;
                copied = step == ZK::Platform::ChunkedCopy::Step::Copied;
                readFailed = step == ZK::Platform::ChunkedCopy::Step::ReadFailed;
            }
        }
        if (finished)
            break;
        if (!copied) {
            fail(source, readFailed ? "Could not read it" : "Could not copy it");
            return false;
        }
        // Only the difference since the last piece is added, so each byte is counted once.
        const std::uint64_t total = chunks ? chunks->bytesCopied() : range.bytesCopied();
        _outcome->bytes += total - counted;
        counted = total;
        report(false);
    }
    // A file keeps only its permission bits (0777), while a folder gets 07777.
    if (!side.complete(facts.st_mode & 0777) || !keepTimes(side.path(), facts)) {
        fail(source, "Could not complete the copy");
        return false;
    }
    // Never over anything: a name taken meanwhile fails the item.
    if (!side.placeAt(target, false)) {
        fail(source, "Could not put the copy in place: " + ZK::toValidUtf8(target) + " was taken meanwhile");
        return false;
    }
    // Zero bytes here, because the pieces already added the file's bytes.
    countItem(0);
    return true;
}

// Depth first: a folder is removed only when all its contents were. A source that lstat cannot
// find returns false without any record.
bool TransferJob::removeSource(const std::string& source) {
    struct stat facts;
    if (::lstat(source.c_str(), &facts) != 0)
        return false;
    std::vector<std::string> names;
    bool removed = true;
    if (S_ISDIR(facts.st_mode)) {
        if (!namesIn(source, names))
            removed = false;
        for (const std::string& name : names)
            removed = removeSource(childOf(source, name)) && removed;
    }
    if (removed && (S_ISDIR(facts.st_mode) ? ::rmdir(source.c_str()) : ::unlink(source.c_str())) != 0) {
        fail(source, "Copied, but the original could not be removed: " + why(errno));
        removed = false;
    }
    return removed;
}

// The path and the message are made valid UTF-8 so they can go into JSON.
void TransferJob::fail(const std::string& path, const std::string& error) {
    SerializableJsonObject failure = pathRecord(path);
    failure["error"] = json::String(ZK::toValidUtf8(error));
    _outcome->failed.push_back(failure);
}

void TransferJob::skip(const std::string& path, const std::string& reason) {
    SerializableJsonObject skipped = pathRecord(path);
    skipped["reason"] = json::String(ZK::toValidUtf8(reason));
    _outcome->skipped.push_back(skipped);
}

void TransferJob::countItem(std::uint64_t bytes) {
    ++_outcome->items;
    _outcome->bytes += bytes;
    report(false);
}

// With now false, a call within ProgressInterval of the last report sends nothing.
void TransferJob::report(bool now) {
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - _lastReport < ProgressInterval)
        return;
    _lastReport = time;
    _JSON_BUILDER progress;
    progress("job", id())("bytes", static_cast<std::int64_t>(_outcome->bytes))(
        "bytesTotal", static_cast<std::int64_t>(_outcome->bytesTotal))(
        "items", static_cast<std::int64_t>(_outcome->items))("itemsTotal",
                                                             static_cast<std::int64_t>(_outcome->itemsTotal));
    _send("job.progress", &progress);
}

ZK::JobResult TransferJob::finish(ZK::JobResult result, bool withOutcome) {
    // exchange lets only the first caller through; later calls return their result and send
    // nothing.
    if (_finished.exchange(true))
        return result;
    SerializableJsonObject done;
    done["job"] = json::Number(static_cast<double>(id()));
    done["result"] = json::String(result == ZK::JobResult::Success   ? "success"
                                  : result == ZK::JobResult::Aborted ? "aborted"
                                                                     : "failed");
    // Given up on while its worker may still run, the outcome is not read.
    if (withOutcome) {
        done["items"] = json::Number(static_cast<double>(_outcome->items));
        done["bytes"] = json::Number(static_cast<double>(_outcome->bytes));
        done["skipped"] = _outcome->skipped;
        done["failed"] = _outcome->failed;
        done["replaced"] = _outcome->replaced;
    }
    // Out of the table first: a client told it ended finds it gone.
    _table->remove(id());
    _send("job.done", &done);
    return result;
}
