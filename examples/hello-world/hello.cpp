// The smallest host: GET /hello answers {"hello": "world"} to whoever shows
// the access token. Run it; open the "Client URL" it logs, or ask with
//   curl -H "X-Zkf-Token: TOKEN" http://localhost:PORT/hello
#include <ZKFramework/AppServer/RunHost.h>
#include <ZKFramework/Core/BasicServerHandlerPart.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Json/Serializable.h>

class HelloServer : public ZK::WebAppServer {
public:
    HelloServer(const std::string& content) : WebAppServer(0, 0), _content(content) {}
    const char* getContentRoot() override { return _content.c_str(); }
    int init() override {
        if (const int status = WebAppServer::init())
            return status;
        RefPtr<ZK::BasicServerHandlerPart> hello(new ZK::BasicServerHandlerPart("hello"));
        hello->_onGet = [](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
            _JSON_BUILDER answer;
            answer("hello", "world");
            ZK::ServerRequest::replyJson(request, &answer);
            request->getWriter()->end();
            return 0; // answered; a status instead answers with that error
        };
        addHandler(hello); // asks for the token (addOpenHandler would not)
        return 0;
    }

private:
    std::string _content;
};

int main(int argc, char** argv) {
    ZK::HostRunOptions how;
    how.program = "hello-world";
    return ZK::runHost(argc, argv, how, [](ZK::HostRun& run) {
        run.serve(std::make_unique<HelloServer>(run.options().contentRoot));
        return 0;
    });
}
