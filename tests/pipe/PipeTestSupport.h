#pragma once

#include <ZKFramework/Core/ServerListener.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Mutex.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace ZK {
class LoggingComponent;
}

namespace ZK::Test {

// Takes over a log component's output while it lives, keeps the text and
// lets a test wait (bounded) for a line.
class LogCapture : private std::streambuf {
public:
    explicit LogCapture(const char* component);
    ~LogCapture() override;

    // Waits at most timeoutMs for text to appear in the log.
    bool waitFor(const std::string& text, int timeoutMs = 10000);
    bool contains(const std::string& text);
    // How often text appears in the log.
    int count(const std::string& text);
    std::string text();

private:
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int overflow(int character) override;

    std::string _name;
    LoggingComponent* _component;
    std::ostream _stream;
    Mutex _outputLock;
    std::mutex _textLock;
    std::condition_variable _changed;
    std::string _text;
};

// A listener that records every request (URL, method, body) and answers it
// with handler; the default handler writes the URL and ends.
class ScriptedListener : public ServerListener {
public:
    struct Seen {
        std::string url;
        int method;
        std::string body;
    };
    using Handler = std::function<void(const RefPtr<ServerRequest>&)>;

    std::uint16_t onRequest(RefPtr<ServerRequest> request) override;
    void setHandler(Handler handler);
    std::vector<Seen> seen();

private:
    std::mutex _lock;
    std::vector<Seen> _seen;
    Handler _handler;
};

} // namespace ZK::Test
