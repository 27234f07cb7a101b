#include "Files/FileDetails.h"

#include "Files/FileActionHelper.h"
#include "Platform/FileAccess.h"

#include <ctime>

namespace ZK {

FileDetails FileActionHelper::GetFileDetails(const std::string& path) {
    // One look at the file gives every figure; a path that cannot be
    // examined has size 0 and the time of the call.
    Platform::PathStatus status;
    const bool known = Platform::statPath(path, status);
    const std::int64_t size = status.regularFile ? static_cast<std::int64_t>(status.size) : 0;
    const std::int64_t written = known ? status.modified : static_cast<std::int64_t>(std::time(nullptr));
    std::string extension;
    GetExtension(path, extension);

    FileDetails details;
    details.reserve(6);
    details["path"] = json::String(path);
    details["extension"] = json::String(std::move(extension));
    details["filesize_human"] = json::String(FormatByteSize(size));
    details["filesize"] = json::Number(static_cast<double>(size));
    details["modtime"] = json::Number(static_cast<double>(written));
    details["createTime"] = json::Number(static_cast<double>(written));
    return details;
}

} // namespace ZK
