#pragma once

#include <ZKFramework/AppServer/WebAppServer.h>

#include <string>

// The example's server: the framework's own resources ("content",
// "websocket") and four of its own.
//   GET  /filesize?path=P  {"path", "bytes"}: file-system work answered from a job
//   POST /greet {"websocketId", "name"}  raises "hello.greeted" {"name"} to the
//        calling client, then answers {"sent": 1}
//   GET  /squares?count=N  {"count", "sum"}: N jobs waited for with a JobSync
//   GET  /secret           401 unless the request shows the token (the header
//        "X-Hello-Token", a page's proof, or a WebSocket that showed it); {"secret"}
class HelloServer : public ZK::WebAppServer {
public:
    HelloServer(const std::string& contentRoot, const std::string& pipePath);
    ~HelloServer() override;

    int init() override;
    const char* getContentRoot() override { return _contentRoot.c_str(); }

    const std::string& token() const { return _token; }

private:
    void addFileSize();
    void addGreet();
    void addSquares();
    void addSecret();

    std::string _contentRoot;
    std::string _token;
};
