#include <ZKFramework/Logging/LogLine.h>

#include <ZKFramework/Logging/LoggingComponent.h>

#include <streambuf>
#include <string>

namespace ZK {

// A string and a stream that appends to it.
struct LogLine::Buffer : private std::streambuf {
    Buffer() : stream(this) {}

    std::string text;
    std::ostream stream;
    bool inUse = false;

private:
    int_type overflow(int_type character) override {
        if (!traits_type::eq_int_type(character, traits_type::eof()))
            text.push_back(traits_type::to_char_type(character));
        return traits_type::not_eof(character);
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        text.append(data, static_cast<std::size_t>(count));
        return count;
    }
};

namespace {

// The thread's buffer. A line logged while the thread's objects are being
// destroyed, after this one, gets a buffer of its own.
struct ThreadBuffer {
    LogLine::Buffer buffer;
    ~ThreadBuffer();
};
thread_local bool t_bufferGone = false;
thread_local ThreadBuffer t_buffer;

ThreadBuffer::~ThreadBuffer() {
    t_bufferGone = true;
}

} // namespace

LogLine::LogLine(LoggingComponent& component, const char* tag) : _component(component) {
    if (!t_bufferGone && !t_buffer.buffer.inUse) {
        _buffer = &t_buffer.buffer;
    } else {
        _own = std::make_unique<Buffer>();
        _buffer = _own.get();
    }
    _buffer->inUse = true;
    _buffer->text.clear();
    std::ostream& out = _buffer->stream;
    // What the last line's arguments changed goes back to the defaults.
    out.clear();
    out.flags(std::ios_base::dec | std::ios_base::skipws);
    out.precision(6);
    out.width(0);
    out.fill(' ');
    _component.appendPrefix(_buffer->text, tag);
}

LogLine::~LogLine() {
    _buffer->inUse = false;
}

std::ostream& LogLine::stream() {
    return _buffer->stream;
}

void LogLine::send() {
    _buffer->text.push_back('\n');
    _component.send(_buffer->text.data(), _buffer->text.size());
}

} // namespace ZK
