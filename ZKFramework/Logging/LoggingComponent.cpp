/*
 * Builds each line's prefix and delivers finished lines. A line goes to the logger's background
 * queue when its output is one of the logger's own and the writer takes it; otherwise it is
 * written and flushed at once under the output's lock. Every output change goes through point,
 * which also drops any stream the component owned.
 */
#include <ZKFramework/Logging/LoggingComponent.h>

#include <ZKFramework/Logging/Logger.h>

#include <ctime>

namespace ZK {

namespace {

// The local time of the current second, formatted once per second per
// thread: most lines of a busy second share it.
struct Stamp {
    // Starts at -1 so that a thread's first call formats its stamp.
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
        // strftime returns 0 when the text does not fit, and the prefix then carries no time.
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

bool LoggingComponent::writes(LogLevel level) const {
    // With no logger every level passes; otherwise, at level Info for example, Warning passes and
    // Debug does not, since the enum is ordered lowest first.
    return _owner == nullptr || level >= _owner->getLevel();
}

void LoggingComponent::write(const std::string& text) {
    std::string line;
    line.reserve(text.size() + 1);
    line += text;
    // The newline is in the same buffer, so one send (or one queued entry) carries the whole line.
    line += '\n';
    send(line.data(), line.size());
}

void LoggingComponent::send(const char* text, std::size_t length) {
    // queueLine answers false while no background writer runs, and the line then falls through to
    // the direct write below.
    if (_loggerOutput && _owner && _owner->queueLine(_output, _outputLock, _outputDescriptor, text, length))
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
    // Streams set here are not the logger's own, so their lines are never queued (descriptor -1).
    point(stream, lock, -1, false);
}

void LoggingComponent::adoptOutput(std::ostream* stream) {
    std::unique_ptr<std::ostream> owned(stream);
    std::unique_ptr<Mutex> lock(new Mutex);
    // point resets the owned pointers, so the new ones are moved in only after it; the other way
    // round, point would delete the stream just adopted.
    point(stream, lock.get(), -1, false);
    _ownedOutput = std::move(owned);
    _ownedLock = std::move(lock);
}

void LoggingComponent::setLoggerOutput(std::ostream* stream, Mutex* lock, int descriptor) {
    if (_output == stream && _outputLock == lock && _loggerOutput)
        return;
    point(stream, lock, descriptor, true);
}

void LoggingComponent::point(std::ostream* stream, Mutex* lock, int descriptor, bool loggerOutput) {
    _output = stream;
    _outputLock = lock;
    _outputDescriptor = descriptor;
    _loggerOutput = loggerOutput;
    _ownedOutput.reset();
    _ownedLock.reset();
}

} // namespace ZK
