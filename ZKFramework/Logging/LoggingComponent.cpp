#include "LoggingComponent.h"

#include <ctime>

namespace ZK {

LoggingComponent::LoggingComponent(Logger* owner, const std::string& name) : _owner(owner), _name(name) {}

std::ostream& LoggingComponent::prefix(std::ostream& stream, const char* tag) const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::size_t length = std::strftime(stamp, sizeof stamp, LogText::TimestampFormat, &local);
    stream.write(stamp, static_cast<std::streamsize>(length));
    return stream << tag << _name << LogText::NameSeparator;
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
    Mutex::ScopedLock lock(*_outputLock);
    *_output << text << '\n';
    _output->flush();
}

void LoggingComponent::setOutput(std::ostream* stream, Mutex* lock) {
    // Pointing a component at the output it already has (every pipe service
    // routes "Pipe" to the console) must not race with lines being written.
    if (_output == stream && _outputLock == lock)
        return;
    _output = stream;
    _outputLock = lock;
}

} // namespace ZK
