#include <ZKFramework/Json/Writer.h>

#include <ZKFramework/Json/ByteScan.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string_view>

namespace json {

namespace {

// The escape letter for each byte that needs one, 0 for bytes written as
// they are. Control bytes without a letter of their own get 'u': they are
// written as a backslash, "u00" and two lower-case hex digits.
struct EscapeTable {
    char letter[256] = {};
    constexpr EscapeTable() {
        for (int c = 0; c < 0x20; ++c)
            letter[c] = 'u';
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

// Flags the bytes of word that are written as an escape.
std::uint64_t escapedBytes(std::uint64_t word) {
    return detail::bytesBelow(word, 0x20) | detail::bytesEqual(word, '"') | detail::bytesEqual(word, '\\');
}

// Writes the escape of byte at out; past it.
char* writeEscape(unsigned char byte, char* out) {
    const char letter = kEscapes.letter[byte];
    out[0] = '\\';
    out[1] = letter;
    if (letter != 'u')
        return out + 2;
    static constexpr char kHex[] = "0123456789abcdef";
    out[2] = '0';
    out[3] = '0';
    out[4] = kHex[byte >> 4];
    out[5] = kHex[byte & 0x0F];
    return out + 6;
}

// Writes the text from p to end at out, escaped; past it. Needs room for
// six bytes a byte of text, and eight more: whole words are stored before
// it is known how many of their bytes stand for themselves.
char* writeEscaped(const char* p, const char* end, char* out) {
    while (p != end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            std::memcpy(out, &word, 8);
            const std::uint64_t escaped = escapedBytes(word);
            const int plain = escaped ? __builtin_ctzll(escaped) / 8 : 8;
            p += plain;
            out += plain;
            if (plain == 8)
                continue;
        } else if (kEscapes.letter[static_cast<unsigned char>(*p)] == 0) {
            *out++ = *p++;
            continue;
        }
        out = writeEscape(static_cast<unsigned char>(*p++), out);
    }
    return out;
}

// Enough for any precision we accept: a double has at most 767 significant
// decimal digits, so more digits than that change nothing.
constexpr int kMaxPrecision = 800;

// Collects text in a fixed buffer and appends it, whole chunks at a time,
// to a string.
class Output {
public:
    explicit Output(std::string& text) : _text(text) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void put(char c) {
        if (_used == kSize)
            flush();
        _buffer[_used++] = c;
    }

    void put(const char* data, std::size_t length) {
        if (length > kSize - _used) {
            flush();
            if (length > kSize) {
                _text.append(data, length);
                return;
            }
        }
        std::memcpy(_buffer + _used, data, length);
        _used += length;
    }

    void put(std::string_view text) { put(text.data(), text.size()); }

    void fill(char c, std::size_t count) {
        while (count > 0) {
            if (_used == kSize)
                flush();
            std::size_t part = std::min(count, kSize - _used);
            std::memset(_buffer + _used, c, part);
            _used += part;
            count -= part;
        }
    }

    void flush() {
        _text.append(_buffer, _used);
        _used = 0;
    }

    // Where to write up to count more bytes (count at most kSize) in one
    // piece; advance then takes what was written.
    char* room(std::size_t count) {
        if (count > kSize - _used)
            flush();
        return _buffer + _used;
    }

    // Takes count bytes written at room().
    void advance(std::size_t count) { _used += count; }

    static constexpr std::size_t kSize = 16 * 1024;

private:
    std::string& _text;
    char _buffer[kSize];
    std::size_t _used = 0;
};

class TextWriter {
public:
    explicit TextWriter(Output& out) : _out(out) {}

    void writeObject(const Object& object, int depth) {
        writeList(object, depth, '{', '}', [this, depth](const Object::Member& member) {
            writeString(member.name);
            _out.put(" : ");
            writeElement(member.element, depth + 1);
        });
    }

private:
    void writeArray(const Array& array, int depth) {
        writeList(array, depth, '[', ']',
                  [this, depth](const UnknownElement& element) { writeElement(element, depth + 1); });
    }

    // The brackets, and one indented item a line between them; just the
    // brackets when there is no item.
    template <typename List, typename WriteItem>
    void writeList(const List& list, int depth, char open, char close, WriteItem writeItem) {
        _out.put(open);
        if (!list.empty()) {
            _out.put('\n');
            std::size_t left = list.size();
            for (const auto& item : list) {
                indent(depth + 1);
                writeItem(item);
                _out.put(--left ? ",\n" : "\n");
            }
            indent(depth);
        }
        _out.put(close);
    }

    void writeElement(const UnknownElement& element, int depth) {
        element.visit([this, depth](const auto& value) { writeValue(value, depth); });
    }

    void writeValue(const Object& value, int depth) { writeObject(value, depth); }
    void writeValue(const Array& value, int depth) { writeArray(value, depth); }
    void writeValue(const String& value, int) { writeString(value.value()); }
    void writeValue(const Number& value, int) { writeNumber(value); }
    void writeValue(const Boolean& value, int) { _out.put(value.value() ? "true" : "false"); }
    void writeValue(const Null&, int) { _out.put("null"); }

    void writeString(const std::string& text) {
        _out.put('"');
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p != end) {
            const std::size_t length = std::min<std::size_t>(end - p, kStringPart);
            const char* const part = p + length;
            char* const room = _out.room(length * 6 + 8);
            _out.advance(static_cast<std::size_t>(writeEscaped(p, part, room) - room));
            p = part;
        }
        _out.put('"');
    }

    // General notation with the number's precision, as printf's %.Ng
    // writes it in the C locale.
    void writeNumber(const Number& number) {
        double value = number.value();
        if (!std::isfinite(value)) {
            // Neither JSON nor our reader has a spelling for these.
            _out.put("null");
            return;
        }
        int precision = std::clamp(number.precision(), 1, kMaxPrecision);
        char* buffer = _number;
        std::to_chars_result result;
        // An integral value of up to 19 digits is written as its digits in
        // general notation at 19 or more significant digits: skip the
        // floating-point conversion for it.
        if (precision >= 19 && std::fabs(value) < 9.2e18 && value == std::trunc(value) &&
            !(value == 0 && std::signbit(value)))
            result = std::to_chars(buffer, buffer + sizeof _number, static_cast<std::int64_t>(value));
        else
            result =
                std::to_chars(buffer, buffer + sizeof _number, value, std::chars_format::general, precision);
        _out.put(buffer, static_cast<std::size_t>(result.ptr - buffer));
    }

    void indent(int depth) { _out.fill('\t', static_cast<std::size_t>(depth)); }

    // How much of a string is escaped into the output at a time: room for
    // its escapes.
    static constexpr std::size_t kStringPart = (Output::kSize - 8) / 6;

    Output& _out;
    // Here rather than on the stack, where every level of a nested
    // document's recursion would carry it.
    char _number[kMaxPrecision + 32];
};

// A thread keeps the buffer it made its last document's text in, up to this
// size, for the next one: growing a large buffer anew for every document
// costs more than writing the text.
constexpr std::size_t kKeptBufferSize = 1024 * 1024;

std::string& keptBuffer() {
    thread_local std::string buffer;
    return buffer;
}

// The stream's string buffer when it is one, ready for writing, that holds
// no text yet; null otherwise.
std::stringbuf* emptyStringBuffer(std::ostream& out) {
    auto* strings = dynamic_cast<std::stringbuf*>(out.rdbuf());
    if (strings && out.good() && strings->pubseekoff(0, std::ios::cur, std::ios::out) == std::streampos(0) &&
        strings->str().empty())
        return strings;
    return nullptr;
}

// Hands the whole text to the stream. An empty string stream takes it as
// its text in one piece, rather than doubling its buffer on the way there.
void handOn(const std::string& text, std::ostream& out) {
    if (std::stringbuf* strings = emptyStringBuffer(out)) {
        strings->str(text);
        strings->pubseekoff(0, std::ios::end, std::ios::out);
    } else {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

} // namespace

void Writer::Write(const Object& object, std::string& out) {
    Output output(out);
    TextWriter(output).writeObject(object, 0);
    output.flush();
}

void Writer::Write(const Object& object, std::ostream& out) {
    // Taken out while in use: a stream that writes JSON itself as it is
    // written to finds none and makes its own.
    std::string text = std::move(keptBuffer());
    text.clear();
    Write(object, text);
    handOn(text, out);
    if (text.capacity() <= kKeptBufferSize)
        keptBuffer() = std::move(text);
    out.flush();
}

} // namespace json
