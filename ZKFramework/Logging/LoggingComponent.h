#pragma once

#include "Mutex.h"

#include <ostream>
#include <string>

namespace ZK {

class Logger;

// A named log channel. The level operations write the line prefix (local time,
// level tag, component name) into the caller's stream; write() then sends the
// finished line to the component's output under that output's lock:
//
//     std::ostringstream line;
//     log->info(line) << "Server started on port " << port;
//     log->write(line.str());
class LoggingComponent {
public:
    LoggingComponent(Logger* owner, const std::string& name);
    ~LoggingComponent();
    LoggingComponent(const LoggingComponent&) = delete;
    LoggingComponent& operator=(const LoggingComponent&) = delete;

    std::ostream& debug(std::ostream& stream) const;
    std::ostream& info(std::ostream& stream) const;
    std::ostream& warning(std::ostream& stream) const;
    std::ostream& error(std::ostream& stream) const;
    std::ostream& critical(std::ostream& stream) const;

    // Writes text and one newline, then flushes, all under the output lock.
    void write(const std::string& text);

    // Points the component at a stream it does not own.
    void setOutput(std::ostream* stream, Mutex* lock);
    // Takes ownership of stream, with a lock of its own.
    void adoptOutput(std::ostream* stream);

    const std::string& getName() const { return _name; }
    Logger* getOwner() const { return _owner; }

private:
    std::ostream& prefix(std::ostream& stream, const char* tag) const;
    void releaseOwnedOutput();

    Logger* _owner;
    std::string _name;
    std::ostream* _output = nullptr;
    Mutex* _outputLock = nullptr;
    bool _ownsOutput = false;
};

} // namespace ZK
