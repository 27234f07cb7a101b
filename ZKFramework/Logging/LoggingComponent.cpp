#include "LoggingComponent.h"

#include <ctime>

namespace ZK {

LoggingComponent::LoggingComponent(Logger* owner, const std::string& name) : _owner(owner), _name(name) {}

std::ostream& LoggingComponent::prefix(std::ostream& stream, const char* tag) const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::size_t length = std::strftime(stamp, sizeof stamp, "%y-%m-%d %H:%M:%S ", &local);
    stream.write(stamp, static_cast<std::streamsize>(length));
    return stream << tag << _name << ": ";
}

std::ostream& LoggingComponent::debug(std::ostream& stream) const {
    return prefix(stream, "[DBG] ");
}
std::ostream& LoggingComponent::info(std::ostream& stream) const {
    return prefix(stream, "[INF] ");
}
std::ostream& LoggingComponent::warning(std::ostream& stream) const {
    return prefix(stream, "[WRN] ");
}
std::ostream& LoggingComponent::error(std::ostream& stream) const {
    return prefix(stream, "[ERR] ");
}
std::ostream& LoggingComponent::critical(std::ostream& stream) const {
    return prefix(stream, "[CRT] ");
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
