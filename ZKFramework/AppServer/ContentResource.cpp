#include "AppServer/ContentResource.h"

#include "Core/ServerRequest.h"
#include "Jobs/JobManager.h"
#include "Jobs/SendFileMessageJob.h"
#include "Url/Url.h"

namespace {

const int getMethod = 1;

// True when a "/"-separated piece of path is "..".
bool hasParentSegment(const std::string& path) {
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type slash = path.find('/', start);
        if (path.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0)
            return true;
        if (slash == std::string::npos)
            return false;
        start = slash + 1;
    }
}

// The file below root that a URL path of the resource names, or an empty
// string when it names none (no second segment, or once decoded a ".."
// segment or a NUL byte).
std::string filePath(const std::string& root, const std::string& urlPath) {
    std::string raw = urlPath.substr(0, urlPath.find('?'));
    // Decoding comes first, so an encoded ".." or "/" is checked like a
    // plain one.
    std::string path;
    ZK::Url::decodeUrl(raw, path);
    std::string::size_type slash = path.find('/', 1);
    if (slash == std::string::npos)
        return std::string();
    std::string relative = path.substr(slash);
    if (relative.find('\0') != std::string::npos || hasParentSegment(relative))
        return std::string();
    return root + relative;
}

} // namespace

std::uint16_t ContentResource::handle(const RefPtr<ZK::ServerRequest>& request) {
    if (request->getMethodCode() != getMethod)
        return 404;
    std::string urlPath;
    request->getUrl().getPath(urlPath);
    std::string file = filePath(_root, urlPath);
    if (file.empty() || !request->hasWriter())
        return 404;
    RefPtr<ZK::Job> job(new ZK::SendFileMessageJob(file, request->getWriter(), true, true));
    // A refused job never answers (the job system is shutting down), so the
    // error is answered here rather than an empty success.
    return ZK::JobManager::getInstance().submit(job, 0) ? 0 : 500;
}
