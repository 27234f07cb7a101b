/*
 * The default size-limited send stats the path first and passes it to sendFile only if it is a
 * regular file of at most maxBytes, so exactly maxBytes is still accepted.
 */
#include <ZKFramework/Core/FileSendingWriter.h>

#include <ZKFramework/Platform/FileAccess.h>

namespace ZK {

FileSendingWriter::Handover FileSendingWriter::sendFileOfAtMost(const std::string& path,
                                                                std::uint64_t maxBytes) {
    Platform::PathStatus status;
    if (!Platform::statPath(path, status) || !status.regularFile)
        return Handover::Declined;
    if (status.size > maxBytes)
        return Handover::TooLarge;
    return sendFile(path) ? Handover::Taken : Handover::Declined;
}

} // namespace ZK
