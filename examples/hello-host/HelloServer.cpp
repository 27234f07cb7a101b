#include "HelloServer.h"

#include <ZKFramework/AppServer/EventOutlet.h>
#include <ZKFramework/AppServer/HostResource.h>
#include <ZKFramework/Blocking/AnswerFromJob.h>
#include <ZKFramework/Core/Answer.h>
#include <ZKFramework/Core/BasicServerHandlerPart.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Jobs/JobSync.h>
#include <ZKFramework/Jobs/LambdaJob.h>
#include <ZKFramework/Json/IntegerMember.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Logging/Logger.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>

namespace {

using Handler = RefPtr<ZK::BasicServerHandlerPart>;
using Parameter = ZK::ServerRequest::Parameter;
using ZK::HostResource;

} // namespace

HelloServer::HelloServer(const std::string& contentRoot, const std::string& logFile)
    : WebAppServer(0, 0), _contentRoot(contentRoot), _logFile(logFile) {}

HelloServer::~HelloServer() {
    // No request may reach a handler of a half-destroyed server.
    stopTransports();
}

int HelloServer::init() {
    if (const int result = WebAppServer::init())
        return result;
    // Every child of the root asks for the token unless added with
    // addOpenHandler.
    addFileSize();
    addGreet();
    addSquares();
    addSecret();
    return 0;
}

int HelloServer::start() {
    const int result = WebAppServer::start();
    if (result == 0 && !_logFile.empty()) {
        ZK::LoggingComponent* own = ZK::Logger::getInstance().getComponent("HelloFile");
        // The component owns the stream from here on and closes it when it goes.
        own->adoptOutput(new std::ofstream(_logFile, std::ios::app));
        own->info("Serving ", getClientAddress());
    }
    return result;
}

// Anything that may block (here the file system) runs on the server's
// file-system pool; the handler only reads the request and returns 0.
void HelloServer::addFileSize() {
    Handler handler(new ZK::BasicServerHandlerPart("filesize"));
    handler->_onGet = [this](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
        std::string path;
        if (request->queryParameter("path", path) != Parameter::Read || path.empty() || path[0] != '/')
            return HostResource::answerNow(request,
                                           ZK::Answer::error(400, "path: an absolute path is needed"));
        // The work captures values, never the handler: it may outlive it.
        return ZK::answerFromJob(request, getFileWork(), [path]() {
            if (!ZK::FileActionHelper::DoesPathExist(path) || ZK::FileActionHelper::IsDirectory(path))
                return ZK::Answer::error(404, "no such file");
            return ZK::Answer::record(_JSON_BUILDER()("path", path)(
                "bytes", static_cast<std::int64_t>(ZK::FileActionHelper::GetFileSize(path))));
        });
    };
    addHandler(handler);
}

// An event to the client that asked: the request carries the WebSocket id
// its connection attached under.
void HelloServer::addGreet() {
    Handler handler(new ZK::BasicServerHandlerPart("greet"));
    handler->_onPost = [this](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
        json::Object body;
        ZK::Answer refusal;
        std::string name;
        if (!HostResource::parseBody(request, body, refusal) ||
            !HostResource::requireMember(body, "name", name, refusal))
            return HostResource::answerNow(request, refusal);
        const std::int64_t websocketId = request->getWebsocketId();
        if (websocketId < 0)
            return HostResource::answerNow(request,
                                           ZK::Answer::error(400, "greet: ask over an attached WebSocket"));
        // Events from work go through the outlet, which the server detaches at
        // stop, so work that ends late reaches nobody.
        std::shared_ptr<ZK::EventOutlet> outlet = getEventOutlet();
        return ZK::answerFromJob(request, getFileWork(), [outlet, websocketId, name]() {
            // The record stays ours: the outlet writes it out during the call.
            _JSON_BUILDER event;
            event("name", name);
            outlet->sendEventTo("hello.greeted", &event, websocketId);
            return ZK::Answer::record(_JSON_BUILDER()("sent", 1));
        });
    };
    addHandler(handler);
}

// A batch of jobs on the framework's default pool, waited for with a
// JobSync. The wait blocks, so it runs as work of its own, not in the handler.
void HelloServer::addSquares() {
    Handler handler(new ZK::BasicServerHandlerPart("squares"));
    handler->_onGet = [this](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
        std::int64_t count = 0;
        std::string error = "count: missing";
        if (request->queryParameter("count", count, error, 1, 1000) != Parameter::Read)
            return HostResource::answerNow(request, ZK::Answer::error(400, error));
        return ZK::answerFromJob(request, getFileWork(), [count]() {
            auto sum = std::make_shared<std::atomic<std::int64_t>>(0);
            ZK::JobSync batch;
            for (std::int64_t i = 1; i <= count; ++i) {
                RefPtr<ZK::Job> job(new ZK::_LambdaJob([sum, i]() {
                    *sum += i * i;
                    return ZK::JobResult::Success;
                }));
                if (!batch.submit(job, "pool.default"))
                    return ZK::Answer::error(503, "the job system is stopping");
            }
            batch.wait(false, 0);
            return ZK::Answer::record(_JSON_BUILDER()("count", count)("sum", sum->load()));
        });
    };
    addHandler(handler);
}

// Answered at once: nothing here blocks.
void HelloServer::addSecret() {
    Handler handler(new ZK::BasicServerHandlerPart("secret"));
    handler->_onGet = [](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
        return HostResource::answerNow(
            request, ZK::Answer::record(_JSON_BUILDER()("secret", "only for the token's holder")));
    };
    addHandler(handler);
}
