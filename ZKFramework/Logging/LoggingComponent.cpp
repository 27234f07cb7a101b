#include "LoggingComponent.h"

#include "Logger.h"

#include <ctime>

namespace ZK {

namespace {

// The local time of the current second, formatted once per second per
// thread: most lines of a busy second share it.
struct Stamp {
    std::time_t second = -1;
    char text[32];
    std::size_t length = 0;
};
thread_local Stamp t_stamp;

const Stamp& currentStamp() {
    const std::time_t now = std::time(nullptr);
    if (now != t_stamp.second) {
        std::tm local{};
        localtime_r(&now, &local);
        t_stamp.length = std::strftime(t_stamp.text, sizeof t_stamp.text, LogText::TimestampFormat, &local);
        t_stamp.second = now;
    }
    return t_stamp;
}

} // namespace

LoggingComponent::LoggingComponent(Logger* owner, const std::string& name) : _owner(owner), _name(name) {}

void LoggingComponent::appendPrefix(std::string& line, const char* tag) const {
    const Stamp& stamp = currentStamp();
    line.append(stamp.text, stamp.length);
    line += tag;
    line += _name;
    line += LogText::NameSeparator;
}

std::ostream& LoggingComponent::prefix(std::ostream& stream, const char* tag) const {
    std::string text;
    appendPrefix(text, tag);
    return stream << text;
}

std::ostream& LoggingComponent::debug(std::ostream& stream) const {
    return prefix(stream, LogText::DebugTag);
}
std::ostream& LoggingComponent::info(std::ostream& stream) const {
    return prefix(stream, LogText::InfoTag);
}
std::ostream& LoggingComponent::warning(std::ostream& stream) const {
    return prefix(stream, LogText::WarningTag);
}
std::ostream& LoggingComponent::error(std::ostream& stream) const {
    return prefix(stream, LogText::ErrorTag);
}
std::ostream& LoggingComponent::critical(std::ostream& stream) const {
    return prefix(stream, LogText::CriticalTag);
}

void LoggingComponent::write(const std::string& text) {
    std::string line;
    line.reserve(text.size() + 1);
    line += text;
    line += '\n';
    send(line.data(), line.size());
}

void LoggingComponent::send(const char* text, std::size_t length) {
    if (_loggerOutput && _owner && _owner->queueLine(_output, _outputLock, text, length))
        return;
    Mutex::ScopedLock lock(*_outputLock);
    _output->write(text, static_cast<std::streamsize>(length));
    _output->flush();
}

void LoggingComponent::setOutput(std::ostream* stream, Mutex* lock) {
    // Pointing a component at the output it already has (every pipe service
    // routes "Pipe" to the console) must not race with lines being written.
    if (_output == stream && _outputLock == lock && !_loggerOutput)
        return;
    _output = stream;
    _outputLock = lock;
    _loggerOutput = false;
}

void LoggingComponent::setLoggerOutput(std::ostream* stream, Mutex* lock) {
    if (_output == stream && _outputLock == lock && _loggerOutput)
        return;
    _output = stream;
    _outputLock = lock;
    _loggerOutput = true;
}

} // namespace ZK
