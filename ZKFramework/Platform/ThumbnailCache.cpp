/*
 * Builds the path of a file's cached thumbnail by turning the file path into a URI with GLib and
 * naming the PNG after the MD5 hex digest of that URI.
 */
#include <ZKFramework/Platform/ThumbnailCache.h>

#include <ZKFramework/Platform/GLibHandles.h>
#include <ZKFramework/Platform/SpecialFolders.h>

namespace ZK::Platform {

bool thumbnailPath(const std::string& file, const std::string& size, std::string& uri, std::string& thumbnail,
                   std::string& reason) {
    if (!GLibCalls::get()) {
        reason = GLibCalls::loadError();
        return false;
    }
    // With null hostname and error arguments, a failed conversion shows only as an empty result,
    // reported as having no URI.
    GText text(glib().filenameToUri(file.c_str(), nullptr, nullptr));
    if (!text) {
        reason = "the file has no URI";
        return false;
    }
    uri = text.get();
    GText digest(glib().computeChecksumForString(G_CHECKSUM_MD5, uri.c_str(), -1));
    thumbnail = userCacheFolder() + "/thumbnails/" + size + "/" + digest.get() + ".png";
    return true;
}

} // namespace ZK::Platform
