/*
 * Test helpers for the pipe service. LogCapture redirects one logger component into in-memory text
 * that tests can search or wait on. ScriptedListener records every request and answers it with a
 * handler the test sets, or with the request's URL. Log text arrives through the stream buffer's
 * xsputn and overflow, is appended under a mutex, and a condition is signalled after each append
 * for waitFor. The listener copies its handler under its lock and runs it outside, so requests on
 * service threads and setHandler from the test do not block each other.
 */
#include "PipeTestSupport.h"

#include <ZKFramework/Logging/Logger.h>

#include <chrono>

namespace ZK::Test {

LogCapture::LogCapture(const char* component)
    : _name(component), _component(Logger::getInstance().getComponent(component)), _stream(this) {
    _component->setOutput(&_stream, &_outputLock);
}

LogCapture::~LogCapture() {
    // Routes the component back to the console so nothing writes into this object after it is
    // gone.
    Logger::getInstance().routeToConsole(_name.c_str());
}

bool LogCapture::waitFor(const std::string& text, int timeoutMs) {
    std::unique_lock<std::mutex> lock(_textLock);
    return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return _text.find(text) != std::string::npos; });
}

bool LogCapture::contains(const std::string& text) {
    std::lock_guard<std::mutex> lock(_textLock);
    return _text.find(text) != std::string::npos;
}

int LogCapture::count(const std::string& text) {
    std::lock_guard<std::mutex> lock(_textLock);
    int found = 0;
    // Counts non-overlapping matches: each search resumes after the previous match, so "aa" in
    // "aaaa" counts 2.
    for (std::size_t at = _text.find(text); at != std::string::npos; at = _text.find(text, at + text.size()))
        ++found;
    return found;
}

std::string LogCapture::text() {
    std::lock_guard<std::mutex> lock(_textLock);
    return _text;
}

std::streamsize LogCapture::xsputn(const char* data, std::streamsize count) {
    {
        std::lock_guard<std::mutex> lock(_textLock);
        _text.append(data, static_cast<size_t>(count));
    }
    // Notified after the lock is released, so waiters wake to a free mutex.
    _changed.notify_all();
    return count;
}

int LogCapture::overflow(int character) {
    // eof appends nothing and is returned as it came.
    if (character != traits_type::eof()) {
        const char byte = static_cast<char>(character);
        xsputn(&byte, 1);
    }
    return character;
}

std::uint16_t ScriptedListener::onRequest(RefPtr<ServerRequest> request) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(_lock);
        _seen.push_back({request->getUrl().toString(), request->getMethodCode(), request->getBody()});
        handler = _handler;
    }
    if (handler) {
        handler(request);
    } else {
        request->getWriter()->write(request->getUrl().toString());
        request->getWriter()->end();
    }
    // Always 0, whatever the handler did.
    return 0;
}

void ScriptedListener::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(_lock);
    _handler = std::move(handler);
}

std::vector<ScriptedListener::Seen> ScriptedListener::seen() {
    std::lock_guard<std::mutex> lock(_lock);
    return _seen;
}

} // namespace ZK::Test
