#pragma once

#include <ZKFramework/AppServer/WebAppServer.h>

#include <string>

// The example's server: the framework's own resources ("content",
// "websocket", open to everyone) and four of its own, which ask for the
// access token (the header "X-Zkf-Token", a page's proof, or a WebSocket
// whose handshake showed it; requests over the IPC socket come from the
// user's own processes):
//   GET  /filesize?path=P  {"path", "bytes"}: file-system work answered from a job
//   POST /greet {"name"}   over an attached WebSocket: raises "hello.greeted"
//        {"name"} to the calling client, then answers {"sent": 1}
//   GET  /squares?count=N  {"count", "sum"}: N jobs waited for with a JobSync
//   GET  /secret           {"secret"}
class HelloServer : public ZK::WebAppServer {
public:
    // logFile: where the "Serving" line also goes (none when empty).
    HelloServer(const std::string& contentRoot, const std::string& logFile);
    ~HelloServer() override;

    int init() override;
    int start() override;
    const char* getContentRoot() override { return _contentRoot.c_str(); }

private:
    void addFileSize();
    void addGreet();
    void addSquares();
    void addSecret();

    std::string _contentRoot;
    std::string _logFile;
};
