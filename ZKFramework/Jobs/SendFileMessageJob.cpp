#include <ZKFramework/Jobs/SendFileMessageJob.h>

#include <ZKFramework/Core/FileSendingWriter.h>
#include <ZKFramework/Core/PacedWriter.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Jobs/PacedFileSend.h>
#include <ZKFramework/Platform/FileAccess.h>

#include <fstream>
#include <utility>
#include <vector>

namespace ZK {

SendFileMessageJob::SendFileMessageJob(const std::string& path, const RefPtr<MessageWriter>& writer,
                                       bool finishWriterWhenDone, bool cacheable)
    : MessageJob(writer, finishWriterWhenDone), _path(path), _cacheable(cacheable) {}

const char* SendFileMessageJob::contentTypeFor(const std::string& extension) {
    static const struct {
        const char* extension;
        const char* type;
    } types[] = {
        {"gif", "image/gif"},  {"htm", "text/html"}, {"html", "text/html"},
        {"jpg", "image/jpeg"}, {"png", "image/png"}, {"svg", "image/svg+xml"},
        {"css", "text/css"},   {"less", "text/css"}, {"js", "application/x-javascript"},
    };
    for (const auto& entry : types)
        if (extension == entry.extension)
            return entry.type;
    return "text/plain";
}

void SendFileMessageJob::writeMessage(const RefPtr<MessageWriter>& writer) {
    // Only a dot after the last slash starts an extension (the toolbox's
    // extension would also split at a backslash, which is a file-name
    // character here).
    const std::size_t slash = _path.rfind('/');
    const std::size_t dot = _path.rfind('.');
    const char* contentType = nullptr;
    if (slash != std::string::npos && dot != std::string::npos && dot > slash && writer.isValid()) {
        contentType = contentTypeFor(_path.substr(dot + 1));
        writer->setContentType(contentType);
        writer->setCacheable(_cacheable);
    }

    // A writer that streams files itself takes the file as it is (when it is
    // not too large), and the job ends once it is handed over.
    if (auto* streaming = dynamic_cast<FileSendingWriter*>(writer.get())) {
        switch (streaming->sendFileOfAtMost(_path, kMaxFileSize)) {
        case FileSendingWriter::Handover::Taken:
            return;
        case FileSendingWriter::Handover::TooLarge:
            writer->sendError(500);
            return;
        case FileSendingWriter::Handover::Declined:
            break;
        }
    }
    // A writer that queues for a client reading at its own pace announces
    // the file and gets its bytes as they are, no faster than the client
    // takes them.
    PacedWriter* paced = dynamic_cast<PacedWriter*>(writer.get());
    const auto refuse = [&](int status, const char* reason) {
        if (paced)
            paced->refuseFile(status, reason);
        else
            writer->sendError(status);
    };
    // Anything but a regular file (a folder, a FIFO, a device) cannot be sent:
    // opening one would succeed here and send nothing or never end. One look
    // at the path tells its type and size (the toolbox's size is 0 for the
    // others too, so it cannot tell them apart).
    Platform::PathStatus status;
    const bool regular = Platform::statPath(_path, status) && status.regularFile;
    if (regular && status.size > kMaxFileSize) {
        refuse(500, kTooLargeText);
        return;
    }
    std::ifstream file;
    if (!regular || !FileActionHelper::OpenInputFile(file, _path)) {
        refuse(404, kNotFoundText);
        return;
    }
    if (paced) {
        PacedFileSend::start(writer, *paced, std::move(file), status.size,
                             contentType ? contentType : kUntypedContent);
        return;
    }
    // Every chunk waits for the writer to be open: a client that went away,
    // or a reply refused as too long, ends the job's reading.
    std::vector<char> chunk(kChunkSize);
    while (writer->isOpen()) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize count = file.gcount();
        if (count <= 0)
            break;
        writer->write(chunk.data(), static_cast<std::size_t>(count));
    }
    // A read that fails part-way must not go out as a complete answer.
    if (file.bad())
        writer->sendError(500);
}

} // namespace ZK
