#include "resources/FileContentResource.h"

#include "resources/DownloadHeaders.h"
#include "resources/HostPaths.h"
#include <ZKFramework/Core/Answer.h>
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Core/FileSendingWriter.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Jobs/MessageJob.h>
#include <ZKFramework/Platform/ContentType.h>
#include <ZKFramework/Platform/FileAccess.h>
#include <ZKFramework/Platform/FileSender.h>

#include <map>

namespace Status = ZK::HandlerStatus;

namespace {

// The bytes the content type is guessed from.
const std::size_t HeadBytes = 4096;

void refuse(const RefPtr<ZK::MessageWriter>& writer, std::uint16_t status, const std::string& reason) {
    writer->setContentType("application/json");
    writer->sendErrorWithBody(status, ZK::Answer::error(status, reason).body);
}

// Looks at the file, then hands it to the writer, on a worker of the job
// pool as the content's files are (the request's thread never opens it).
class DownloadJob : public ZK::MessageJob {
public:
    DownloadJob(const RefPtr<ZK::MessageWriter>& writer, std::string path, std::string range)
        : MessageJob(writer, true), _path(std::move(path)), _range(std::move(range)) {}
    const char* getName() const override { return "job.message.download"; }

    void writeMessage(const RefPtr<ZK::MessageWriter>& writer) override {
        auto* streaming = dynamic_cast<ZK::FileSendingWriter*>(writer.get());
        // Opened without waiting (a FIFO would hold the open) and taken only
        // when it is a regular file.
        ZK::Platform::ReadOnlyFile file(_path);
        if (!file.isOpen()) {
            ZK::Platform::PathStatus status;
            if (!ZK::Platform::statPath(_path, status))
                refuse(writer, Status::NotFound, "There is no such file");
            else if (status.directory)
                refuse(writer, Status::BadRequest, "A folder cannot be downloaded: download its files");
            else if (status.regularFile)
                refuse(writer, Status::Forbidden, "The file cannot be read");
            else
                refuse(writer, Status::BadRequest, "Only a regular file can be downloaded");
            return;
        }
        ZK::FileSendingWriter::Download download;
        download.size = file.size();
        switch (DownloadHeaders::readRange(_range, file.size(), download.first, download.length)) {
        case DownloadHeaders::RangeAsk::Whole:
            break;
        case DownloadHeaders::RangeAsk::Part:
            download.ranged = true;
            break;
        case DownloadHeaders::RangeAsk::Unsatisfiable:
            refuse(writer, Status::RangeNotSatisfiable,
                   "The range lies outside the file of " + std::to_string(file.size()) + " bytes");
            return;
        }
        const std::string name = _path.substr(_path.rfind('/') + 1);
        std::string head(HeadBytes, '\0');
        head.resize(file.read(0, &head[0], head.size()));
        download.disposition = DownloadHeaders::attachment(name);
        writer->setContentType(ZK::Platform::guessContentType(name, head));
        writer->setCacheable(false);
        if (streaming->sendDownload(_path, download) != ZK::FileSendingWriter::Handover::Taken)
            refuse(writer, Status::InternalError, "The file changed while it was opened: try again");
    }

private:
    std::string _path;
    std::string _range;
};

} // namespace

std::uint16_t FileContentResource::handleGet(const RefPtr<ZK::ServerRequest>& request) {
    if (!request->hasWriter())
        return Status::InternalError;
    const RefPtr<ZK::MessageWriter> writer = request->getWriter();
    if (!dynamic_cast<ZK::FileSendingWriter*>(writer.get())) {
        refuse(writer, Status::BadRequest, "A download goes over HTTP");
        writer->end();
        return Status::Answered;
    }
    std::map<std::string, std::string> parameters;
    request->getUrl().getQueryParameters(parameters, true);
    std::string path;
    const std::uint16_t status = HostPaths::normalise(parameters["path"], path);
    if (status)
        return status;
    std::string range;
    request->findHeader("Range", range);
    RefPtr<ZK::Job> job(new DownloadJob(writer, path, range));
    return ZK::JobManager::getInstance().submit(job, 0) ? Status::Answered : Status::InternalError;
}
