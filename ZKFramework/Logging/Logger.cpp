/*
 * The process-wide logger: it hands out named components and binds each one, when it is created,
 * to a log file or to standard output. Each file path is opened once and shared, along with a
 * mutex and a second raw descriptor for crash-time writes. Lines pass through the background
 * writer. flushAtTheEnd adds exit, terminate, assertion and fatal-signal hooks once, and only for
 * the singleton, so that queued lines are still written when the process ends.
 */
#include <ZKFramework/Logging/Logger.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/Logging/LogFile.h>
#include <ZKFramework/Logging/LogTexts.h>
#include <ZKFramework/Platform/FatalSignals.h>
#include <ZKFramework/Platform/FileDescriptor.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace ZK {

namespace {

// Standard output's descriptor: std::cout flushes into it after each batch.
const int ConsoleDescriptor = 1;

// What ran before the logger's own last words.
std::terminate_handler s_previousTerminate = nullptr;
AssertionHandler s_previousAssertionHandler = nullptr;

// Writes the queued lines, then runs the handler that was installed before this one; the abort
// runs only if that handler returns.
[[noreturn]] void flushThenTerminate() {
    Logger::getInstance().flush();
    if (s_previousTerminate)
        s_previousTerminate();
    std::abort();
}

void flushThenReport(const char* condition, const char* file, int line) {
    Logger::getInstance().flush();
    if (s_previousAssertionHandler)
        s_previousAssertionHandler(condition, file, line);
}

} // namespace

// Any exception from construction, including bad_alloc, reaches the caller as a runtime_error
// carrying LogText::CannotConstruct.
Logger& Logger::getInstance() {
    // Deliberately leaked: components are used by threads and static
    // destructors until the very end of the process.
    static Logger* instance = [] {
        Logger* logger;
        try {
            logger = new Logger;
        } catch (...) {
            throw std::runtime_error(LogText::CannotConstruct);
        }
        // A build without assertions reports ignored misuse on "Assert".
        setMisuseLog([](const char* text) {
            Logger::getInstance().getComponent(LogText::AssertComponent)->error(text);
        });
        return logger;
    }();
    return *instance;
}

#ifdef ZK_NO_ASSERTIONS
Logger::Logger() : _level(LogLevel::Info) {}
#else
Logger::Logger() : _level(LogLevel::Debug) {}
#endif

// Matches exactly and case-sensitively, so "Info" returns false; on a failed match, level keeps
// its value.
bool Logger::parseLevel(const std::string& name, LogLevel& level) {
    static const struct {
        const char* name;
        LogLevel level;
    } levels[] = {{"debug", LogLevel::Debug},
                  {"info", LogLevel::Info},
                  {"warning", LogLevel::Warning},
                  {"error", LogLevel::Error},
                  {"critical", LogLevel::Critical}};
    for (const auto& entry : levels) {
        if (name == entry.name) {
            level = entry.level;
            return true;
        }
    }
    return false;
}

// The writer stops first, so queued lines are written while the streams and their locks still
// exist.
Logger::~Logger() {
    _lineWriter.stop();
    _components.clear();
    _releasedComponents.clear();
    // Each descriptor is handed to a Platform::FileDescriptor that lives only for that iteration.
    for (const auto& open : _openLogFiles)
        Platform::FileDescriptor closing(open.second.descriptor);
    _openLogFiles.clear();
}

// The output is chosen only when the component is created, so a later setDefaultLogFile or
// setComponentLogFile does not move an existing component.
LoggingComponent* Logger::getComponent(const char* name) {
    Mutex::ScopedLock lock(_registryLock);
    auto found = _components.find(name);
    if (found != _components.end())
        return found->second.get();
    auto component = std::make_unique<LoggingComponent>(this, name);
    chooseOutput(*component);
    return (_components[name] = std::move(component)).get();
}

bool Logger::releaseComponent(const char* name) {
    Mutex::ScopedLock lock(_registryLock);
    auto found = _components.find(name);
    if (found == _components.end())
        return false;
    // The released component is kept alive, so pointers already handed out stay valid; a later
    // getComponent with the same name creates a new component.
    _releasedComponents.push_back(std::move(found->second));
    _components.erase(found);
    return true;
}

bool Logger::releaseComponent(LoggingComponent* component) {
    // A null component returns false.
    return component != nullptr && releaseComponent(component->getName().c_str());
}

void Logger::setDefaultLogFile(const std::string& path) {
    Mutex::ScopedLock lock(_registryLock);
    _defaultLogFile = path;
}

void Logger::setComponentLogFile(const std::string& name, const std::string& path) {
    Mutex::ScopedLock lock(_registryLock);
    _componentLogFiles[name] = path;
}

// Creates the component without chooseOutput if it is missing, and rebinds an existing one to the
// console.
LoggingComponent* Logger::routeToConsole(const char* name) {
    Mutex::ScopedLock lock(_registryLock);
    auto& component = _components[name];
    if (!component)
        component = std::make_unique<LoggingComponent>(this, name);
    component->setLoggerOutput(&std::cout, &_consoleLock, ConsoleDescriptor);
    return component.get();
}

// Runs with the registry lock held. A per-component path overrides the default. An empty path, or
// a file that fails to open (null or an exception), falls back to the console. A failed path is
// not cached, so the next component tries it again.
void Logger::chooseOutput(LoggingComponent& component) {
    auto configured = _componentLogFiles.find(component.getName());
    const std::string& path = configured != _componentLogFiles.end() ? configured->second : _defaultLogFile;
    if (!path.empty()) {
        auto open = _openLogFiles.find(path);
        if (open == _openLogFiles.end()) {
            std::unique_ptr<std::ofstream> stream;
            try {
                stream = openLogFile(path);
            } catch (const std::exception&) {
                stream.reset();
            }
            if (stream)
                open = _openLogFiles
                           .emplace(path, OpenLogFile{std::move(stream), std::make_unique<Mutex>(),
                                                      Platform::openForAppending(path).release()})
                           .first;
        }
        if (open != _openLogFiles.end()) {
            component.setLoggerOutput(open->second.stream.get(), open->second.lock.get(),
                                      open->second.descriptor);
            return;
        }
    }
    component.setLoggerOutput(&std::cout, &_consoleLock, ConsoleDescriptor);
}

void Logger::writeInBackground() {
    _lineWriter.start();
    // Only the singleton installs the end-of-process hooks.
    if (this == &getInstance())
        flushAtTheEnd();
}

void Logger::stopWritingInBackground() {
    _lineWriter.stop();
}

void Logger::flush() {
    _lineWriter.flush();
}

bool Logger::queueLine(std::ostream* output, Mutex* lock, int descriptor, const char* text,
                       std::size_t length) {
    return _lineWriter.queue(output, lock, descriptor, text, length);
}

void Logger::flushAtTheEnd() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // A normal exit (main returning, exit) ends the thread as well.
        std::atexit([] { getInstance().stopWritingInBackground(); });
        // The previous handlers are saved so that the new hooks chain to them after flushing.
        s_previousTerminate = std::set_terminate(flushThenTerminate);
        s_previousAssertionHandler = setAssertionHandler(flushThenReport);
        Platform::onFatalSignal([] { getInstance()._lineWriter.writeAtCrash(); });
    });
}

} // namespace ZK
