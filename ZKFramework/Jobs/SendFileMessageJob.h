#pragma once

#include <ZKFramework/Jobs/MessageJob.h>

#include <cstdint>
#include <string>

namespace ZK {

// Sends one file as the reply: its content type from the extension, then its
// bytes in 512-byte chunks, or the file itself to a writer that streams
// files (FileSendingWriter: the HTTP writer), or, to a writer that paces
// them (PacedWriter: the WebSocket writer), the file's size and type and
// then binary chunks no faster than the client reads (PacedFileSend, which
// goes on after the job as the client reads). It stops early once
// the writer closes. A file above 100 MiB is answered 500, one that cannot
// be read 404 (with a reason where the writer carries one); both still
// count as Success.
class SendFileMessageJob : public MessageJob {
public:
    // Files larger than this (100 MiB) are refused.
    static constexpr std::uint64_t kMaxFileSize = 104857600;
    // The chunk of a writer that cannot stream a file.
    static constexpr std::size_t kChunkSize = 512;
    // The type announced for a file without an extension.
    static constexpr const char* kUntypedContent = "application/octet-stream";
    // The reason given to a writer that carries one: absent, no regular
    // file, or not readable (404).
    static constexpr const char* kNotFoundText = "No such file";
    // Above kMaxFileSize (500).
    static constexpr const char* kTooLargeText = "The file is too large to send";
    // A read failed, or the file was cut short while it was sent (500).
    static constexpr const char* kReadFailedText = "The file could not be read";

    // A job that sends the file at path through writer.
    SendFileMessageJob(const std::string& path, const RefPtr<MessageWriter>& writer,
                       bool finishWriterWhenDone, bool cacheable);

    // Whether the answer may be cached.
    void setCacheable(bool cacheable) { _cacheable = cacheable; }
    const char* getName() const override { return "job.message.file"; }
    // Sends the file, its content type first.
    void writeMessage(const RefPtr<MessageWriter>& writer) override;

    // The MIME type of an extension (exact, case-sensitive); "text/plain" when unknown.
    static const char* contentTypeFor(const std::string& extension);

private:
    std::string _path;
    bool _cacheable;
};

} // namespace ZK
