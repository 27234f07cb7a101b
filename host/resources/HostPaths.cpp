/*
 * Turns paths named by clients into absolute, normalised text and maps system failures to HTTP
 * statuses. fromBody picks the path out of a JSON body and hands it to normalise; checkExists
 * looks at the item itself without following a link.
 */
#include "resources/HostPaths.h"

#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Files/FileDetails.h>
#include <ZKFramework/Json/Elements.h>

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <climits>
#include <vector>

namespace Status = ZK::HandlerStatus;

namespace HostPaths {

std::uint16_t normalise(const std::string& path, std::string& out) {
    if (path.empty() || path.size() >= PATH_MAX || path[0] != '/' || path.find('\0') != std::string::npos)
        return Status::BadRequest;
    std::vector<std::string> parts;
    std::size_t start = 1;
    // Example: "/a//b/./../c/" splits into a, "", b, ".", "..", c, "". Empty parts and "." are
    // skipped, and ".." pops b, which gives "/a/c". A ".." at the root is dropped, so "/../x"
    // gives "/x".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    out.clear();
    for (const std::string& part : parts)
        out += "/" + part;
    if (out.empty())
        out = "/";
    return 0;
}

std::uint16_t checkExists(const std::string& path) {
    boost::system::error_code error;
    // symlink_status does not follow a link, so a link whose target is gone still counts as
    // existing.
    const boost::filesystem::file_status status = boost::filesystem::symlink_status(path, error);
    if (error == boost::system::errc::permission_denied)
        return Status::Forbidden;
    // Any other failure yields a status for which exists is false, and so 404.
    return boost::filesystem::exists(status) ? 0 : 404;
}

std::uint16_t statusOfError(int error) {
    // ELOOP counts as not found: the path leads nowhere.
    if (error == ENOENT || error == ENOTDIR || error == ELOOP)
        return Status::NotFound;
    return error == EACCES || error == EPERM ? Status::Forbidden : Status::InternalError;
}

std::uint16_t fromBody(const json::Object& body, const std::string& member, std::string& out) {
    std::string path;
    const auto encoded = body.find(member + "Bytes");
    const auto plain = body.find(member);
    // The "Bytes" member wins when it is a string; one of another type falls through to the plain
    // member.
    if (encoded != body.end() && encoded->element.is<json::String>()) {
        if (!ZK::decodePathBytes(encoded->element.as<json::String>().value(), path))
            return Status::BadRequest;
    } else if (plain != body.end() && plain->element.is<json::String>()) {
        path = plain->element.as<json::String>().value();
    } else {
        return Status::BadRequest;
    }
    return normalise(path, out);
}

} // namespace HostPaths
