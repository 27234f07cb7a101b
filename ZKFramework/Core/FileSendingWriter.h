#pragma once

#include <ZKFramework/Core/StreamedContent.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ZK {

// What a writer offers when it can send a file from disk as its answer by
// itself (the HTTP writer streams it to the socket as the client reads), so
// that the file's bytes never pass through write. Writers without it (the
// WebSocket, pipe and direct writers) get a file through write.
class FileSendingWriter {
public:
    enum class Handover {
        Taken,    // the file is the answer now
        TooLarge, // the file holds more than allowed; nothing changed
        Declined, // not a regular file, cannot be opened, or the answer has content or an error
    };

    virtual ~FileSendingWriter() = default;
    // Takes the regular file at path as the whole content of the answer,
    // sent by end; false, with nothing changed, when the file cannot be
    // opened or the answer already has content or an error.
    virtual bool sendFile(const std::string& path) = 0;
    // The same for a file of at most maxBytes. Here the file is looked at
    // once before sendFile; a writer that opens the file itself checks the
    // size of what it opened instead.
    virtual Handover sendFileOfAtMost(const std::string& path, std::uint64_t maxBytes);

    // A file handed out as a download: the whole file or one part of it,
    // and the name it is saved under.
    struct Download {
        // The whole file's size.
        std::uint64_t size = 0;
        // A part (first, length): answered 206 with its Content-Range.
        bool ranged = false;
        std::uint64_t first = 0;
        std::uint64_t length = 0;
        // The Content-Disposition header's value.
        std::string disposition;
    };
    // Takes the content (the download's part, produced by other threads)
    // as the answer, with the download's headers ("Accept-Ranges: bytes"),
    // sent by end. The writers that stream no content decline.
    virtual Handover sendDownload(std::shared_ptr<StreamedContent> content, const Download& download) {
        return Handover::Declined;
    }
};

} // namespace ZK
