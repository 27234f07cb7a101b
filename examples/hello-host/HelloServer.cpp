#include "HelloServer.h"

#include <ZKFramework/AppServer/EventOutlet.h>
#include <ZKFramework/Blocking/AnswerFromJob.h>
#include <ZKFramework/Core/AccessKey.h>
#include <ZKFramework/Core/Answer.h>
#include <ZKFramework/Core/BasicServerHandlerPart.h>
#include <ZKFramework/Core/RequestProofs.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Jobs/JobSync.h>
#include <ZKFramework/Jobs/LambdaJob.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Url/Url.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>

namespace {

using Handler = RefPtr<ZK::BasicServerHandlerPart>;

// The header in which programs that were given the token send it.
const char TokenHeader[] = "X-Hello-Token";

std::string queryParameter(const RefPtr<ZK::ServerRequest>& request, const std::string& name) {
    std::map<std::string, std::string> query;
    request->getUrl().getQueryParameters(query, true);
    return query[name];
}

ZK::Answer jsonAnswer(const Serializable& record) {
    std::ostringstream text;
    record.writeJsonText(text);
    return ZK::Answer::json(text.str());
}

// Whether the request shows the token: its transport vouches for the
// caller (a WebSocket whose handshake showed it, the IPC socket of the
// user's own processes), it carries the token in the header programs use,
// or a page's proof that it holds it (see ZK::RequestProofs).
bool showsToken(const RefPtr<ZK::ServerRequest>& request, ZK::RequestProofs& proofs) {
    if (request->getCallerTrust() != ZK::ServerRequest::CallerTrust::None)
        return true;
    std::string shown;
    if (request->findHeader(TokenHeader, shown))
        return proofs.key().isSecret(shown);
    return proofs.check(*request) == ZK::RequestProofs::Verdict::Valid;
}

} // namespace

HelloServer::HelloServer(const std::string& contentRoot, const std::string& pipePath)
    : WebAppServer(0, 0), _contentRoot(contentRoot), _token(ZK::AccessKey::makeNonce()) {
    setPipeEnabled(!pipePath.empty());
    setPipeName(pipePath);
}

HelloServer::~HelloServer() {
    // No request may reach a handler of a half-destroyed server.
    stopTransports();
}

int HelloServer::init() {
    // WebSocket handshakes must show the token too; pages prove they hold it.
    setAccessKey(_token, TokenHeader);
    const int result = WebAppServer::init();
    if (result != 0)
        return result;
    addFileSize();
    addGreet();
    addSquares();
    addSecret();
    return 0;
}

// Anything that may block (here the file system) runs on the server's
// file-system pool; the handler only reads the request and returns 0.
void HelloServer::addFileSize() {
    Handler handler(new ZK::BasicServerHandlerPart("filesize"));
    handler->_onGet = [this](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
        const std::string path = queryParameter(request, "path");
        if (path.empty() || path[0] != '/')
            return 400;
        // The work captures values, never the handler: it may outlive it.
        return ZK::answerFromJob(request, getFileWork(), [path]() {
            if (!ZK::FileActionHelper::DoesPathExist(path) || ZK::FileActionHelper::IsDirectory(path))
                return ZK::Answer::error(404, "no such file");
            SerializableJsonObject answer;
            answer["path"] = json::String(path);
            answer["bytes"] = json::Number(static_cast<double>(ZK::FileActionHelper::GetFileSize(path)));
            return jsonAnswer(answer);
        });
    };
    addHandler(handler);
}

// An event to the client that asked: it names its WebSocket id (from
// POST /websocket, attached on its connection) in the body.
void HelloServer::addGreet() {
    Handler handler(new ZK::BasicServerHandlerPart("greet"));
    handler->_onPost = [this](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
        json::Object body;
        if (!request->parseJsonBody(body))
            return 400;
        const auto id = body.find("websocketId");
        const auto name = body.find("name");
        if (id == body.end() || !id->element.is<json::Number>() || name == body.end() ||
            !name->element.is<json::String>())
            return 400;
        const auto websocketId = static_cast<std::int64_t>(id->element.as<json::Number>().value());
        const std::string greeted = name->element.as<json::String>().value();
        // Events from work go through the outlet, which the server detaches at
        // stop, so work that ends late reaches nobody.
        std::shared_ptr<ZK::EventOutlet> outlet = getEventOutlet();
        return ZK::answerFromJob(request, getFileWork(), [outlet, websocketId, greeted]() {
            SerializableJsonObject event;
            event["name"] = json::String(greeted);
            outlet->sendEventTo("hello.greeted", &event, websocketId);
            return jsonAnswer(_JSON_BUILDER()("sent", 1));
        });
    };
    addHandler(handler);
}

// A batch of jobs on the framework's default pool, waited for with a
// JobSync. The wait blocks, so it runs as work of its own, not in the handler.
void HelloServer::addSquares() {
    Handler handler(new ZK::BasicServerHandlerPart("squares"));
    handler->_onGet = [this](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
        const std::string text = queryParameter(request, "count");
        const int count = text.empty() ? 0 : std::atoi(text.c_str());
        if (count < 1 || count > 1000)
            return 400;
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
            return jsonAnswer(_JSON_BUILDER()("count", count)("sum", sum->load()));
        });
    };
    addHandler(handler);
}

// Loopback ports are open to every user of the machine: a resource that
// shows or changes anything private asks for a token that only the user's
// own client was given.
void HelloServer::addSecret() {
    Handler handler(new ZK::BasicServerHandlerPart("secret"));
    handler->_onGet = [this](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
        if (!showsToken(request, *getRequestProofs()))
            return 401;
        SerializableJsonObject answer;
        answer["secret"] = json::String("only for the token's holder");
        ZK::ServerRequest::replyJson(request, &answer);
        request->getWriter()->end();
        return 0;
    };
    addHandler(handler);
}
