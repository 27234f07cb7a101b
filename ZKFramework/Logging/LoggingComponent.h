#pragma once

#include <ZKFramework/Logging/LogLine.h>
#include <ZKFramework/Logging/LogTexts.h>
#include <ZKFramework/Mutex.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <sstream> // callers compose stream-form lines in string streams
#include <string>
#include <type_traits>

namespace ZK {

class Logger;

// The levels of a line, lowest first.
enum class LogLevel { Debug, Info, Warning, Error, Critical };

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
        if (writes(LogLevel::Debug))
            line(LogText::DebugTag, first, rest...);
    }
    template <typename First, typename... Rest, NotAStream<First> = 0>
    // Logs one info line.
    void info(const First& first, const Rest&... rest) {
        if (writes(LogLevel::Info))
            line(LogText::InfoTag, first, rest...);
    }
    template <typename First, typename... Rest, NotAStream<First> = 0>
    // Logs one warning line.
    void warning(const First& first, const Rest&... rest) {
        if (writes(LogLevel::Warning))
            line(LogText::WarningTag, first, rest...);
    }
    template <typename First, typename... Rest, NotAStream<First> = 0>
    // Logs one error line.
    void error(const First& first, const Rest&... rest) {
        if (writes(LogLevel::Error))
            line(LogText::ErrorTag, first, rest...);
    }
    template <typename First, typename... Rest, NotAStream<First> = 0>
    // Logs one critical line.
    void critical(const First& first, const Rest&... rest) {
        if (writes(LogLevel::Critical))
            line(LogText::CriticalTag, first, rest...);
    }

    // Writes text and one newline, then flushes, all under the output lock.
    void write(const std::string& text);

    // Points the component at a stream it does not own. Its lines go out at
    // once, whether its logger writes in the background or not.
    void setOutput(std::ostream* stream, Mutex* lock);
    // Points the component at a stream it owns from now on, with a lock of
    // its own (a host's own log stream); the component deletes both when it
    // goes or gets another output. Its lines go out at once, as with
    // setOutput.
    void adoptOutput(std::ostream* stream);

    // Whether its logger writes lines of level (the one-line forms leave
    // the others out; the stream forms are always written).
    bool writes(LogLevel level) const;

    // The component's name.
    const std::string& getName() const { return _name; }
    // The logger it belongs to.
    Logger* getOwner() const { return _owner; }

private:
    friend class Logger;
    friend class LogLine;

    // Points the component at one of its logger's own outputs (the console
    // or a log file), which the logger may write in the background.
    // descriptor: where that output's bytes go, for the lines still queued
    // when the process dies of a fault.
    void setLoggerOutput(std::ostream* stream, Mutex* lock, int descriptor);
    // Any output change: the one it owned (if any) goes.
    void point(std::ostream* stream, Mutex* lock, int descriptor, bool loggerOutput);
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
    int _outputDescriptor = -1;
    bool _loggerOutput = false;
    // Set while the output is the component's own (adoptOutput).
    std::unique_ptr<std::ostream> _ownedOutput;
    std::unique_ptr<Mutex> _ownedLock;
};

} // namespace ZK
