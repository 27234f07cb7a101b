/*
 * Serves thumbnails from the desktop's thumbnail cache once they are shown to still describe the
 * file, reading the PNG bytes without decoding any image. thumbnail walks and stats the path, asks
 * thumbnailPath where each size would be cached and reads that file through readThumbnail. It then
 * accepts the thumbnail only if readPngTexts finds a matching Thumb::MTime and, when one is
 * present, a matching Thumb::URI. readPngTexts steps through the chunk list itself, using
 * bigEndian to read each chunk's length.
 */
#include "resources/FilePreviews.h"

#include "resources/HostPaths.h"
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/PathWalk.h>
#include <ZKFramework/Platform/ThumbnailCache.h>
#include <ZKFramework/Platform/UntrustedFile.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace Status = ZK::HandlerStatus;

namespace {

// Reads four bytes starting at at as an unsigned big-endian number; the caller must keep at + 4
// within the string. For example, bytes 00 00 01 0A give 266.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The thumbnail's bytes, read from the cache as a file someone else may
// have put there (a regular file, never through a link, bounded).
bool readThumbnail(const std::string& thumbnail, std::string& png) {
    std::string folder;
    ZK::FileActionHelper::GetParentPath(thumbnail, folder);
    ZK::Platform::WalkedPath cache;
    // The cache folder is walked first so the read below runs as a MountCall on the cache's mount;
    // a failed walk means no thumbnail.
    if (cache.walk(folder, true) != 0)
        return false;
    ZK::Platform::MountCall call(cache.mount());
    // Only the Read status counts as success; every other outcome reports false.
    return ZK::Platform::readRegularFile(thumbnail, FilePreviews::MaxThumbnailBytes, png) ==
           ZK::Platform::UntrustedFileStatus::Read;
}

} // namespace

bool FilePreviews::readPngTexts(const std::string& png, std::map<std::string, std::string>& texts) {
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (png.size() < 8 || png.compare(0, 8, signature, 8) != 0)
        return false;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence the 12; the loop
    // goes on only while a whole header and CRC still fit.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian(png, at);
        const std::string type = png.substr(at + 4, 4);
        // Written as length > size - at - 12 so that a huge length cannot overflow a sum, and the
        // loop condition keeps the subtraction from wrapping. A chunk that runs past the end means
        // the bytes are no PNG.
        if (length > png.size() - at - 12)
            return false;
        if (type == "tEXt") {
            const std::string data = png.substr(at + 8, length);
            // A tEXt chunk is a keyword, a NUL, then the text. A chunk without a NUL is ignored,
            // and a repeated keyword keeps its last text.
            const std::size_t end = data.find('\0');
            if (end != std::string::npos)
                texts[data.substr(0, end)] = data.substr(end + 1);
        }
        // Bytes after IEND are never looked at; without an IEND the loop stops when fewer than 12
        // bytes remain and still returns true.
        if (type == "IEND")
            break;
        at += 12 + length;
    }
    return true;
}

ZK::Answer FilePreviews::thumbnail(const std::string& path, const std::string& size) {
    ZK::Platform::WalkedPath file;
    ZK::Platform::PathStatus status;
    int failure = file.walk(path, true);
    if (!failure && !file.status(status))
        failure = errno;
    if (failure)
        return ZK::Answer::error(HostPaths::statusOfError(failure));
    if (!status.regularFile)
        return ZK::Answer::error(Status::BadRequest, "Only a file has a thumbnail");
    std::string reason = "No thumbnail of the file is in the thumbnail cache";
    // Tries the requested size first, then the other one: "large" falls back to "normal", and
    // anything else falls back to "large".
    for (const char* tried : {size.c_str(), size == "large" ? "normal" : "large"}) {
        std::string uri, thumbnail, png, why;
        // A failure to work out the cache path ends the request with 500 at once, without trying
        // the other size.
        if (!ZK::Platform::thumbnailPath(path, tried, uri, thumbnail, why))
            return ZK::Answer::error(Status::InternalError, "No thumbnail can be looked for: " + why);
        if (!readThumbnail(thumbnail, png))
            continue;
        std::map<std::string, std::string> texts;
        // texts[] inserts an empty value when Thumb::MTime is missing, so such a thumbnail never
        // matches; a URI only fails the check when the chunk exists. A stale thumbnail replaces
        // the reason, so the 404 says which case held last.
        if (!readPngTexts(png, texts) || texts["Thumb::MTime"] != std::to_string(status.modified) ||
            (texts.count("Thumb::URI") && texts["Thumb::URI"] != uri)) {
            reason = "The thumbnail in the cache is not of the file as it is now";
            continue;
        }
        ZK::Answer answer;
        answer.contentType = "image/png";
        answer.body = std::move(png);
        return answer;
    }
    return ZK::Answer::error(Status::NotFound, reason);
}
