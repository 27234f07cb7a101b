#include <ZKFramework/AppServer/ContentResource.h>

#include <ZKFramework/AppServer/ClientModule.h>

#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/PacedWriter.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Jobs/SendFileMessageJob.h>
#include <ZKFramework/Url/Url.h>

#include <utility>

namespace {

const char ModuleType[] = "text/javascript";

// True when a "/"-separated piece of path from start on is "..".
bool hasParentSegment(const std::string& path, std::string::size_type start) {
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
// string when it names none (no root, no second segment, or once decoded a
// ".." segment or a NUL byte).
std::string filePath(const std::string& root, std::string urlPath) {
    // No folder serves nothing (an empty root would serve from "/").
    if (root.empty())
        return std::string();
    const std::string::size_type query = urlPath.find('?');
    if (query != std::string::npos)
        urlPath.erase(query);
    // Decoding comes first, so an encoded ".." or "/" is checked like a
    // plain one.
    std::string path;
    ZK::Url::decodeUrl(urlPath, path);
    const std::string::size_type slash = path.find('/', 1);
    if (slash == std::string::npos || path.find('\0', slash) != std::string::npos ||
        hasParentSegment(path, slash))
        return std::string();
    std::string file;
    file.reserve(root.size() + path.size() - slash);
    file.append(root).append(path, slash, std::string::npos);
    return file;
}

} // namespace

std::uint16_t ContentResource::handle(const RefPtr<ZK::ServerRequest>& request) {
    if (request->getMethodCode() != ZK::MethodCodes::Get)
        return 404;
    std::string urlPath;
    request->getUrl().getPath(urlPath);
    if (urlPath == ZK::ClientModulePath && request->hasWriter()) {
        const RefPtr<ZK::MessageWriter> writer = request->getWriter();
        const std::string& text = ZK::clientModuleText();
        writer->setContentType(ModuleType);
        // Served as every other file, to a writer that announces files as
        // well (small enough to go without waiting for room).
        if (auto* paced = dynamic_cast<ZK::PacedWriter*>(writer.get())) {
            paced->beginFile(text.size(), ModuleType);
            paced->writeBytes(text.data(), text.size());
        } else {
            writer->write(text);
        }
        writer->end();
        return 0;
    }
    std::string file = filePath(_root, std::move(urlPath));
    if (file.empty() || !request->hasWriter())
        return 404;
    RefPtr<ZK::Job> job(new ZK::SendFileMessageJob(file, request->getWriter(), true, true));
    // A refused job never answers (the job system is shutting down), so the
    // error is answered here rather than an empty success.
    return ZK::JobManager::getInstance().submit(job, 0) ? 0 : 500;
}
