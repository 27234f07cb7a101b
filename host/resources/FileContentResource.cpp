/*
 * handleGet accepts only a writer that can stream a file, normalises the "path" parameter and
 * hands download to the pool through answerFromJob. On a worker, download opens the file under a
 * mount call, settles the Range, and guesses the type from the first 4096 bytes. Its answer gives
 * the writer a pooled reader that streams the file.
 */
#include "resources/FileContentResource.h"

#include "resources/DownloadHeaders.h"
#include "resources/HostPaths.h"
#include <ZKFramework/Blocking/AnswerFromJob.h>
#include <ZKFramework/Blocking/PooledFileReader.h>
#include <ZKFramework/Core/Answer.h>
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Core/FileSendingWriter.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Platform/ContentType.h>
#include <ZKFramework/Platform/FileAccess.h>
#include <ZKFramework/Platform/FileSender.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/PathWalk.h>

#include <map>

namespace Status = ZK::HandlerStatus;

namespace {

// The bytes the content type is guessed from.
const std::size_t HeadBytes = 4096;

// Why the item at path is no file to download.
ZK::Answer refusalFor(const std::string& path) {
    // Only reached after the open failed. A regular file that exists but did not open is reported
    // as unreadable.
    ZK::Platform::PathStatus status;
    if (!ZK::Platform::statPath(path, status))
        return ZK::Answer::error(Status::NotFound, "There is no such file");
    if (status.directory)
        return ZK::Answer::error(Status::BadRequest, "A folder cannot be downloaded: download its files");
    if (status.regularFile)
        return ZK::Answer::error(Status::Forbidden, "The file cannot be read");
    return ZK::Answer::error(Status::BadRequest, "Only a regular file can be downloaded");
}

// Opens the file and answers with it streamed from the pool; on a worker of
// the pool, every call a MountCall of the mount it goes into.
ZK::Answer download(const std::string& path, const std::string& range, ZK::BlockingWorkPool& pool) {
    // The walk charges a hang on the way to the mount where it hangs.
    ZK::Platform::WalkedPath way;
    if (way.walk(path, true) != 0)
        return ZK::Answer::error(Status::NotFound, "There is no such file");
    // Held until download returns, so the open, the size and the head read are all charged to this
    // mount.
    ZK::Platform::MountCall call(way.mount());
    // Opened without waiting (a FIFO would hold the open) and taken only
    // when it is a regular file.
    auto file = std::make_unique<ZK::Platform::ReadOnlyFile>(path);
    if (!file->isOpen())
        return refusalFor(path);
    ZK::FileSendingWriter::Download part;
    // The whole file's size, kept even when only a part is sent.
    part.size = file->size();
    switch (DownloadHeaders::readRange(range, file->size(), part.first, part.length)) {
    case DownloadHeaders::RangeAsk::Whole:
        break;
    case DownloadHeaders::RangeAsk::Part:
        part.ranged = true;
        file->narrowTo(part.first, part.length);
        break;
    case DownloadHeaders::RangeAsk::Unsatisfiable:
        return ZK::Answer::error(Status::RangeNotSatisfiable, "The range lies outside the file of " +
                                                                  std::to_string(file->size()) + " bytes");
    }
    // For "/home/a/b.txt" the name is "b.txt". Without a '/', npos + 1 is 0 and the whole path is
    // used.
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string head(HeadBytes, '\0');
    // Cut to what was actually read, so a short or empty file gives a shorter head.
    head.resize(file->read(0, &head[0], head.size()));
    part.disposition = DownloadHeaders::attachment(name);
    ZK::Answer answer;
    answer.contentType = ZK::Platform::guessContentType(name, head);
    auto content = std::make_shared<ZK::PooledFileReader>(std::move(file), way.mount(), pool);
    // Runs later with the writer. It holds the reader and the range by copy, so they outlive
    // download.
    answer.send = [content, part](const RefPtr<ZK::MessageWriter>& writer) {
        writer->setCacheable(false);
        auto* streaming = dynamic_cast<ZK::FileSendingWriter*>(writer.get());
        if (!streaming || streaming->sendDownload(content, part) != ZK::FileSendingWriter::Handover::Taken)
            writer->sendErrorWithBody(
                Status::InternalError,
                ZK::Answer::error(Status::InternalError, "The download could not start").body);
    };
    return answer;
}

} // namespace

std::uint16_t FileContentResource::handleGet(const RefPtr<ZK::ServerRequest>& request) {
    if (!request->hasWriter())
        return Status::InternalError;
    const RefPtr<ZK::MessageWriter> writer = request->getWriter();
    // Any other writer is answered here with a JSON 400 and ended, before any work is given to the
    // pool.
    if (!dynamic_cast<ZK::FileSendingWriter*>(writer.get())) {
        writer->setContentType("application/json");
        writer->sendErrorWithBody(Status::BadRequest,
                                  ZK::Answer::error(Status::BadRequest, "A download goes over HTTP").body);
        writer->end();
        return Status::Answered;
    }
    std::map<std::string, std::string> parameters;
    request->getUrl().getQueryParameters(parameters, true);
    std::string path;
    // A missing "path" reaches normalise as an empty string through operator[]. A nonzero status
    // is the handler's answer.
    const std::uint16_t status = HostPaths::normalise(parameters["path"], path);
    if (status)
        return status;
    std::string range;
    request->findHeader("Range", range);
    ZK::BlockingWorkPool* pool = &_pool;
    // The job copies the path, the range and a pointer to the pool, and runs on a worker after
    // handleGet has returned.
    return ZK::answerFromJob(request, _pool, [path, range, pool] { return download(path, range, *pool); });
}
