#pragma once

#include "Logging/LogLine.h"
#include "Logging/LogTexts.h"
#include "Mutex.h"

#include <cstddef>
#include <ostream>
#include <sstream> // callers compose stream-form lines in string streams
#include <string>
#include <type_traits>

namespace ZK {

class Logger;

// A named log channel. Each level operation writes one line: the prefix (local
// time, level tag, component name) and its arguments streamed in order, sent to
// the component's output under that output's lock (or, while its logger
// writes in the background, queued for that output):
//
//     log->info("Server started on port ", port);
//
// The stream forms (info(stream) and write(text)) remain for callers that
// compose a line piece by piece.
class LoggingComponent {
    // The one-line forms take any streamable arguments except a leading stream,
    // which selects the stream form.
    template <typename First>
    using NotAStream = std::enable_if_t<!std::is_base_of_v<std::ios_base, std::decay_t<First>>, int>;

public:
    // A component of owner named name.
    LoggingComponent(Logger* owner, const std::string& name);
    LoggingComponent(const LoggingComponent&) = delete;
    LoggingComponent& operator=(const LoggingComponent&) = delete;

    // Starts a debug line on stream (the stream forms).
    std::ostream& debug(std::ostream& stream) const;
    // Starts an info line on stream.
    std::ostream& info(std::ostream& stream) const;
    // Starts a warning line on stream.
    std::ostream& warning(std::ostream& stream) const;
    // Starts an error line on stream.
    std::ostream& error(std::ostream& stream) const;
    // Starts a critical line on stream.
    std::ostream& critical(std::ostream& stream) const;

    template <typename First, typename... Rest, NotAStream<First> = 0>
    // Logs one debug line of the pieces, streamed one after another.
    void debug(const First& first, const Rest&... rest) {
        line(LogText::DebugTag, first, rest...);
    }
    template <typename First, typename... Rest, NotAStream<First> = 0>
    // Logs one info line.
    void info(const First& first, const Rest&... rest) {
        line(LogText::InfoTag, first, rest...);
    }
    template <typename First, typename... Rest, NotAStream<First> = 0>
    // Logs one warning line.
    void warning(const First& first, const Rest&... rest) {
        line(LogText::WarningTag, first, rest...);
    }
    template <typename First, typename... Rest, NotAStream<First> = 0>
    // Logs one error line.
    void error(const First& first, const Rest&... rest) {
        line(LogText::ErrorTag, first, rest...);
    }
    template <typename First, typename... Rest, NotAStream<First> = 0>
    // Logs one critical line.
    void critical(const First& first, const Rest&... rest) {
        line(LogText::CriticalTag, first, rest...);
    }

    // Writes text and one newline, then flushes, all under the output lock.
    void write(const std::string& text);

    // Points the component at a stream it does not own. Its lines go out at
    // once, whether its logger writes in the background or not.
    void setOutput(std::ostream* stream, Mutex* lock);

    // The component's name.
    const std::string& getName() const { return _name; }
    // The logger it belongs to.
    Logger* getOwner() const { return _owner; }

private:
    friend class Logger;
    friend class LogLine;

    // Points the component at one of its logger's own outputs (the console
    // or a log file), which the logger may write in the background.
    void setLoggerOutput(std::ostream* stream, Mutex* lock);
    std::ostream& prefix(std::ostream& stream, const char* tag) const;
    void appendPrefix(std::string& line, const char* tag) const;
    // Sends one finished line, its newline included.
    void send(const char* text, std::size_t length);

    template <typename... Args> void line(const char* tag, const Args&... args) {
        LogLine text(*this, tag);
        (text.stream() << ... << args);
        text.send();
    }

    Logger* _owner;
    std::string _name;
    std::ostream* _output = nullptr;
    Mutex* _outputLock = nullptr;
    bool _loggerOutput = false;
};

} // namespace ZK
