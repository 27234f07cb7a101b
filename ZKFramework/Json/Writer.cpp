#include "Json/Writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace json {

namespace {

// The escape letter for each byte that needs one, 0 for bytes written as
// they are.
struct EscapeTable {
    char letter[256] = {};
    constexpr EscapeTable() {
        letter[static_cast<unsigned char>('"')] = '"';
        letter[static_cast<unsigned char>('\\')] = '\\';
        letter[static_cast<unsigned char>('\b')] = 'b';
        letter[static_cast<unsigned char>('\f')] = 'f';
        letter[static_cast<unsigned char>('\n')] = 'n';
        letter[static_cast<unsigned char>('\r')] = 'r';
        letter[static_cast<unsigned char>('\t')] = 't';
    }
};
constexpr EscapeTable kEscapes;

// Enough for any precision we accept: a double has at most 767 significant
// decimal digits, so more digits than that change nothing.
constexpr int kMaxPrecision = 800;

// Text goes to a string; with a stream, the string is a buffer handed on to
// the stream whenever it fills, so large documents need no large buffer.
class TextWriter {
public:
    explicit TextWriter(std::string& out, std::ostream* stream = nullptr) : _out(out), _stream(stream) {}

    void finish() {
        if (_stream)
            _stream->write(_out.data(), static_cast<std::streamsize>(_out.size()));
    }

    void writeObject(const Object& object, int depth) {
        if (object.empty()) {
            _out += "{}";
            return;
        }
        _out += "{\n";
        std::size_t left = object.size();
        for (const Object::Member& member : object) {
            indent(depth + 1);
            writeString(member.name);
            _out += " : ";
            writeElement(member.element, depth + 1);
            _out += --left ? ",\n" : "\n";
            spill();
        }
        indent(depth);
        _out += '}';
    }

private:
    void writeArray(const Array& array, int depth) {
        if (array.empty()) {
            _out += "[]";
            return;
        }
        _out += "[\n";
        std::size_t left = array.size();
        for (const UnknownElement& element : array) {
            indent(depth + 1);
            writeElement(element, depth + 1);
            _out += --left ? ",\n" : "\n";
            spill();
        }
        indent(depth);
        _out += ']';
    }

    void writeElement(const UnknownElement& element, int depth) {
        element.visit([this, depth](const auto& value) { writeValue(value, depth); });
    }

    void writeValue(const Object& value, int depth) { writeObject(value, depth); }
    void writeValue(const Array& value, int depth) { writeArray(value, depth); }
    void writeValue(const String& value, int) { writeString(value.value()); }
    void writeValue(const Number& value, int) { writeNumber(value); }
    void writeValue(const Boolean& value, int) { _out += value.value() ? "true" : "false"; }
    void writeValue(const Null&, int) { _out += "null"; }

    void writeString(const std::string& text) {
        _out += '"';
        const char* run = text.data();
        const char* end = run + text.size();
        for (const char* p = run; p != end; ++p) {
            char letter = kEscapes.letter[static_cast<unsigned char>(*p)];
            if (letter == 0)
                continue;
            _out.append(run, p);
            _out += '\\';
            _out += letter;
            run = p + 1;
        }
        _out.append(run, end);
        _out += '"';
    }

    // General notation with the number's precision, as printf's %.Ng
    // writes it in the C locale.
    void writeNumber(const Number& number) {
        double value = number.value();
        if (!std::isfinite(value)) {
            // Neither JSON nor our reader has a spelling for these.
            _out += "null";
            return;
        }
        int precision = std::clamp(number.precision(), 1, kMaxPrecision);
        char buffer[kMaxPrecision + 32];
        std::to_chars_result result;
        // An integral value of up to 19 digits is written as its digits in
        // general notation at 19 or more significant digits: skip the
        // floating-point conversion for it.
        if (precision >= 19 && std::fabs(value) < 9.2e18 && value == std::trunc(value) &&
            !(value == 0 && std::signbit(value)))
            result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
        else
            result =
                std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
        _out.append(buffer, result.ptr);
    }

    void indent(int depth) { _out.append(static_cast<std::size_t>(depth), '\t'); }

    void spill() {
        constexpr std::size_t kChunk = 32 * 1024;
        if (_stream && _out.size() >= kChunk) {
            _stream->write(_out.data(), static_cast<std::streamsize>(_out.size()));
            _out.clear();
        }
    }

    std::string& _out;
    std::ostream* _stream;
};

} // namespace

void Writer::Write(const Object& object, std::string& out) {
    TextWriter(out).writeObject(object, 0);
}

void Writer::Write(const Object& object, std::ostream& out) {
    std::string buffer;
    TextWriter writer(buffer, &out);
    writer.writeObject(object, 0);
    writer.finish();
    out.flush();
}

} // namespace json
