#pragma once

#include <memory>
#include <ostream>

namespace ZK {

class LoggingComponent;

// One log line being composed: the prefix is in it from the start, the
// caller streams the message into stream(), send() hands the line (with its
// newline) to the component's output. The text goes into a buffer the
// thread keeps between lines, so a line allocates nothing once the buffer
// has grown; a line composed while another is (a value whose printing
// logs) gets a buffer of its own.
class LogLine {
public:
    // A line for component at the level of tag (a fixed text of LogText).
    LogLine(LoggingComponent& component, const char* tag);
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    // Starts with the default formatting (decimal, precision 6, no width).
    std::ostream& stream();
    // Ends the line and hands it to the component's output.
    void send();

    struct Buffer;

private:
    LoggingComponent& _component;
    std::unique_ptr<Buffer> _own;
    Buffer* _buffer;
};

} // namespace ZK
