#pragma once

#include <ZKFramework/AppServer/WebAppServer.h>

#include <string>

namespace ZK::Test {

// A concrete server on a content folder, with the transports off unless a
// test switches them on, and no token asked of anyone unless a test sets one
// (setAccessKey): its resources are the tests' probes.
class TestServer : public WebAppServer {
public:
    explicit TestServer(const std::string& contentRoot = "/nonexistent", std::uint16_t httpPort = 0,
                        std::uint16_t wsPort = 0)
        : WebAppServer(httpPort, wsPort), _contentRoot(contentRoot) {
        setHttpEnabled(false);
        setWebsocketEnabled(false);
        openToEveryLocalUser();
    }

    const char* getContentRoot() override { return _contentRoot.c_str(); }
    using WebAppServer::setEventWriterSource;

private:
    std::string _contentRoot;
};

} // namespace ZK::Test
