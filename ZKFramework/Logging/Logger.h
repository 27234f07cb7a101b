#pragma once

#include <ZKFramework/Logging/BackgroundLogWriter.h>
#include <ZKFramework/Logging/LoggingComponent.h>
#include <ZKFramework/Mutex.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZK {

// The process-wide logger: hands out named components and the outputs they
// write to (standard output by default, or shared append-mode log files).
class Logger {
public:
    // Created on first use, never destroyed while the process runs.
    static Logger& getInstance();

    // The component of that name, created (with its output chosen from the
    // configured log files) when it does not exist yet. Never null.
    LoggingComponent* getComponent(const char* name);
    // Takes the component out of the registry (the next getComponent of that
    // name creates a new one); false when there is none. The released object
    // stays valid until the logger is destroyed, so holders that still point
    // to it keep logging safely.
    bool releaseComponent(const char* name);
    // Releases a component made by getComponent; false for one it does not know.
    bool releaseComponent(LoggingComponent* component);

    // Paths only affect components created afterwards; empty means console.
    void setDefaultLogFile(const std::string& path);
    // Sends the named component's lines (also) to the file at path.
    void setComponentLogFile(const std::string& name, const std::string& path);
    // Gets or creates the component and points it at standard output.
    LoggingComponent* routeToConsole(const char* name);

    // Lines below level are left out (by the one-line forms). The default
    // is Debug where assertions are on (the debug and test builds) and Info
    // in the optimised build, whose debug lines (every pipe message, every
    // connection step) would fill a log of megabytes an hour.
    void setLevel(LogLevel level) { _level = level; }
    // The level lines are written from.
    LogLevel getLevel() const { return _level; }
    // A level by its name: "debug", "info", "warning", "error", "critical";
    // false for any other text.
    static bool parseLevel(const std::string& name, LogLevel& level);

    // From now on lines to the console and the log files leave from a thread
    // of the logger's own, a few at a time (lines to outputs set with
    // setOutput still go out at once). For the process-wide logger every
    // queued line is also written at exit, and before the process ends on
    // an uncaught exception, a failed assertion, a fault or an abort
    // (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or a sanitizer's report.
    // SIGKILL (the out-of-memory killer's too) cannot be caught: lines of
    // the last few milliseconds are lost then; a host that must keep them
    // writes each line at once (stopWritingInBackground).
    void writeInBackground();
    // Writes what waits and ends the thread; lines go out at once again.
    void stopWritingInBackground();
    // Writes every line queued so far, now.
    void flush();

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    friend class LoggingComponent;

    struct OpenLogFile {
        std::unique_ptr<std::ofstream> stream;
        std::unique_ptr<Mutex> lock;
        // The same file, for the lines still queued at a crash (closed by
        // the logger's destructor).
        int descriptor;
    };

    void chooseOutput(LoggingComponent& component);
    // Hands a line for one of the logger's own outputs to the background
    // writer; false when it does not run.
    bool queueLine(std::ostream* output, Mutex* lock, int descriptor, const char* text, std::size_t length);
    // The process's last words: queued lines are written before it ends.
    static void flushAtTheEnd();

    Mutex _registryLock;
    Mutex _consoleLock;
    std::map<std::string, std::unique_ptr<LoggingComponent>> _components;
    std::vector<std::unique_ptr<LoggingComponent>> _releasedComponents;
    std::string _defaultLogFile;
    std::map<std::string, std::string> _componentLogFiles;
    std::map<std::string, OpenLogFile> _openLogFiles;
    std::atomic<LogLevel> _level;
    // Last: it writes to the outputs above until it stops.
    BackgroundLogWriter _lineWriter;
};

} // namespace ZK
