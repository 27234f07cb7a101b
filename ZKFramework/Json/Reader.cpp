#include <ZKFramework/Json/Reader.h>

#include <ZKFramework/HexDigit.h>
#include <ZKFramework/Json/ByteScan.h>
#include <ZKFramework/Utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>

namespace json {

namespace {

// Space, tab, line feed, vertical tab, form feed, carriage return.
struct SpaceTable {
    bool isSpace[256] = {};
    constexpr SpaceTable() {
        for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'})
            isSpace[c] = true;
    }
};
constexpr SpaceTable kSpaceTable;

bool isSpace(char c) {
    return kSpaceTable.isSpace[static_cast<unsigned char>(c)];
}

// The first double quote or backslash from p on, or end.
const char* findQuoteOrBackslash(const char* p, const char* end) {
    return detail::findFirst(
        p, end,
        [](std::uint64_t word) { return detail::bytesEqual(word, '"') | detail::bytesEqual(word, '\\'); },
        [](char c) { return c == '"' || c == '\\'; });
}

bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
}

// Whether a number text that converts completely but lies outside the range
// of a double is too small (rather than too large) in magnitude: the decimal
// exponent of its first significant digit is negative.
bool isUnderflow(std::string_view text) {
    long long exponent = 0;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    long long integerDigits = 0;
    long long leadingFractionZeros = 0;
    bool significant = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (text[i] != '0' || significant) {
            significant = true;
            ++integerDigits;
        }
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (text[i] != '0')
                significant = true;
            else if (!significant)
                ++leadingFractionZeros;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        bool negative = ++i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        for (; i < text.size(); ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1LL << 40);
        if (negative)
            exponent = -exponent;
    }
    long long magnitude =
        integerDigits > 0 ? integerDigits - 1 + exponent : exponent - leadingFractionZeros - 1;
    return magnitude < 0;
}

// Recursive descent over the whole text, reporting the first fault in
// reading order, as a lazy tokenizer feeding a parser would.
class Parser {
public:
    Parser(const char* begin, const char* end) : _p(begin), _end(end) {}

    void readDocument(Object& object) {
        skipSpace();
        if (_p == _end)
            throw endOfTokens();
        if (*_p != '{')
            unexpectedToken();
        readObject(object, 1);
        skipSpace();
        if (_p != _end)
            throw Reader::ParseException("Expected End of token stream; found " + scanTokenText());
    }

private:
    void readObject(Object& object, int depth) {
        if (opensEmpty('}'))
            return;
        object.reserve(std::max(_membersAtDepth[depth], kFewMembers));
        do {
            if (nextSignificant() != '"')
                unexpectedToken();
            auto [member, added] = object.try_emplace(readString());
            if (!added)
                throw Reader::ParseException("Duplicate object member token: " + member->name);
            expect(':');
            // Values fill their own containers, so the member stays put.
            readValue(member->element, depth);
        } while (!closes('}'));
        _membersAtDepth[depth] = std::min<std::size_t>(object.size(), kMostMembersReserved);
    }

    void readArray(Array& array, int depth) {
        if (opensEmpty(']'))
            return;
        do {
            array.push_back(UnknownElement());
            readValue(array[array.size() - 1], depth);
        } while (!closes(']'));
    }

    // Past the opening brace or bracket: whether the closing one follows
    // at once (and is consumed).
    bool opensEmpty(char close) {
        ++_p;
        if (nextSignificant() != close)
            return false;
        ++_p;
        return true;
    }

    // After a member or element: true past the closing token, false past
    // a comma.
    bool closes(char close) {
        char next = nextSignificant();
        if (next != close && next != ',')
            unexpectedToken();
        ++_p;
        return next == close;
    }

    // depth: that of the object or array holding the value.
    void readValue(UnknownElement& element, int depth) {
        switch (nextSignificant()) {
        case '{':
            enter(depth);
            readObject(element.as<Object>(), depth + 1);
            return;
        case '[':
            enter(depth);
            readArray(element.as<Array>(), depth + 1);
            return;
        case '"':
            element.as<String>().value() = readString();
            return;
        case 't':
        case 'f':
            element.as<Boolean>().setValue(readWord() == Word::True);
            return;
        case 'n':
            readWord();
            return; // the element is still null
        default:
            if (*_p == '-' || (*_p >= '0' && *_p <= '9')) {
                element.as<Number>() = readNumber();
                return;
            }
            unexpectedToken();
        }
    }

    void enter(int depth) {
        if (depth >= Reader::kMaxDepth)
            throw Reader::ParseException("Objects and arrays nested deeper than " +
                                         std::to_string(Reader::kMaxDepth) + " levels");
    }

    // Skips white space and returns the character there; throws at the end
    // of the text, where a token was still due.
    char nextSignificant() {
        skipSpace();
        if (_p == _end)
            throw endOfTokens();
        return *_p;
    }

    void expect(char token) {
        if (nextSignificant() != token)
            unexpectedToken();
        ++_p;
    }

    void skipSpace() {
        while (_p != _end && isSpace(*_p)) {
            if (*_p++ == '\n')
                skipIndentation();
        }
    }

    // Indentation is most of a deeply nested written text: take runs of
    // tabs or spaces eight at a time.
    void skipIndentation() {
        constexpr std::uint64_t kTabs = 0x0909090909090909, kSpaces = 0x2020202020202020;
        std::uint64_t word;
        while (_end - _p >= 8 && (std::memcpy(&word, _p, 8), word == kTabs || word == kSpaces))
            _p += 8;
    }

    static Reader::ParseException endOfTokens() {
        return Reader::ParseException("Unexpected end of token stream");
    }

    // The token at the current position is not what the grammar wants.
    [[noreturn]] void unexpectedToken() {
        throw Reader::ParseException("Unexpected token: " + scanTokenText());
    }

    // Scans the token at the current position (which may itself be a scan
    // fault) and returns its text: a string's value, a number's or a word's
    // characters, a punctuation character.
    std::string scanTokenText() {
        char c = *_p;
        switch (c) {
        case '{':
        case '}':
        case '[':
        case ']':
        case ',':
        case ':':
            ++_p;
            return std::string(1, c);
        case '"':
            return readString();
        case 't':
            readWord();
            return "true";
        case 'f':
            readWord();
            return "false";
        case 'n':
            readWord();
            return "null";
        default:
            if (c == '-' || (c >= '0' && c <= '9'))
                return std::string(scanNumber());
            throw Reader::ScanException(std::string("Unexpected character in stream: ") + c);
        }
    }

    enum class Word { True, False, Null };

    Word readWord() {
        static constexpr std::string_view kWords[] = {"true", "false", "null"};
        Word word = *_p == 't' ? Word::True : *_p == 'f' ? Word::False : Word::Null;
        std::string_view expected = kWords[static_cast<int>(word)];
        if (static_cast<std::size_t>(_end - _p) < expected.size() ||
            std::memcmp(_p, expected.data(), expected.size()) != 0)
            throw Reader::ScanException("Expected string: " + std::string(expected));
        _p += expected.size();
        return word;
    }

    std::string readString() {
        const char* start = ++_p; // past the opening quote
        _p = findQuoteOrBackslash(_p, _end);
        if (_p != _end && *_p == '"')
            return std::string(start, _p++);
        // Unescaped in a buffer kept from string to string, then copied
        // once at its final size.
        std::size_t used = 0;
        for (const char* run = start;; run = _p, _p = findQuoteOrBackslash(_p, _end)) {
            const std::size_t length = static_cast<std::size_t>(_p - run);
            char* out = unescapedRoom(used + length + kLongestUnescape) + used;
            std::memcpy(out, run, length);
            used += length;
            if (_p == _end)
                throw endOfTokens();
            if (*_p++ == '"')
                return std::string(_unescaped.data(), used);
            if (_p == _end)
                throw endOfTokens();
            if (*_p == 'u') {
                std::string codePoints;
                readUnicodeEscape(codePoints);
                std::memcpy(out + length, codePoints.data(), codePoints.size());
                used += codePoints.size();
            } else {
                out[length] = unescape(*_p++);
                ++used;
            }
        }
    }

    // The unescaping buffer, grown to at least size bytes.
    char* unescapedRoom(std::size_t size) {
        if (_unescaped.size() < size)
            _unescaped.resize(std::max(size, 2 * _unescaped.size()));
        return _unescaped.data();
    }

    // At the u of a \u escape: appends its code point as UTF-8. A high
    // surrogate followed at once by an escaped low one makes one code point;
    // a surrogate without its partner becomes U+FFFD.
    void readUnicodeEscape(std::string& text) {
        const char32_t unit = readEscapedUnit();
        if (unit >= 0xD800 && unit <= 0xDBFF && _end - _p >= 2 && _p[0] == '\\' && _p[1] == 'u') {
            const char* const second = _p;
            ++_p;
            const char32_t low = readEscapedUnit();
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ZK::appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                return;
            }
            _p = second; // read on its own next
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            text += ZK::kReplacementCharacter;
        else
            ZK::appendUtf8(text, unit);
    }

    // At the u of a \u escape: the value of the four hex digits after it,
    // leaving the position past them.
    char32_t readEscapedUnit() {
        char32_t unit = 0;
        for (int i = 1; i <= 4; ++i) {
            const int digit = _end - _p > i ? ZK::hexDigitValue(_p[i]) : -1;
            if (digit < 0)
                throw Reader::ScanException("Unrecognized escape sequence found in string: \\u");
            unit = unit << 4 | static_cast<char32_t>(digit);
        }
        _p += 5;
        return unit;
    }

    static char unescape(char c) {
        switch (c) {
        case '"':
        case '/':
        case '\\':
            return c;
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            throw Reader::ScanException(std::string("Unrecognized escape sequence found in string: \\") + c);
        }
    }

    std::string_view scanNumber() {
        const char* start = _p;
        while (_p != _end && isNumberCharacter(*_p))
            ++_p;
        return std::string_view(start, _p - start);
    }

    Number readNumber() {
        std::string_view text = scanNumber();
        // Most numbers are short integers: exact without a conversion.
        std::size_t digits = text.size() - (text.front() == '-');
        if (digits > 0 && digits <= 15) {
            std::int64_t integer = 0;
            std::size_t i = text.size() - digits;
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                integer = integer * 10 + (text[i] - '0');
            if (i == text.size())
                return Number(text.front() == '-' ? -static_cast<double>(integer)
                                                  : static_cast<double>(integer));
        }
        double value = 0;
        std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ptr != text.data() + text.size())
            throw Reader::ParseException(std::string("Unexpected character in NUMBER token: ") +
                                         (result.ptr == text.data() ? text.front() : *result.ptr));
        if (result.ec == std::errc::result_out_of_range) {
            if (!isUnderflow(text))
                throw Reader::ParseException("Number out of range: " + std::string(text));
            value = text.front() == '-' ? -0.0 : 0.0;
        }
        return Number(value);
    }

    // Objects side by side tend to have the same members: room for as many
    // as the last object at the same depth had, at least a few and at most
    // kMostMembersReserved, is made before reading one.
    static constexpr std::size_t kFewMembers = 4, kMostMembersReserved = 32;
    // The most bytes one escape unescapes to: a code point of a surrogate
    // pair, in UTF-8.
    static constexpr std::size_t kLongestUnescape = 4;

    const char* _p;
    const char* _end;
    std::string _unescaped;
    std::array<std::size_t, Reader::kMaxDepth + 1> _membersAtDepth{};
};

// The read position of any stream buffer, which only the buffer itself can
// see.
struct GetArea : std::streambuf {
    static const char* position(std::streambuf& buffer) { return (buffer.*&GetArea::gptr)(); }
};

// A string buffer holds the rest of its text in one piece: the text from
// the read position to its end, which the buffer then counts as read; false
// when the buffer is no string buffer open for reading.
bool takeStringText(std::streambuf* buffer, std::string_view& text) {
    auto* strings = dynamic_cast<std::stringbuf*>(buffer);
    if (!strings)
        return false;
    const char* begin = GetArea::position(*strings);
    if (strings->pubseekoff(0, std::ios::end, std::ios::in) == std::streampos(std::streamoff(-1)))
        return false;
    const char* end = GetArea::position(*strings);
    text = std::string_view(begin, static_cast<std::size_t>(end - begin));
    return true;
}

} // namespace

void Reader::Read(Object& object, std::string_view text) {
    Object document;
    Parser(text.data(), text.data() + text.size()).readDocument(document);
    object = std::move(document);
}

void Reader::Read(Object& object, std::istream& in) {
    std::string_view inPlace;
    if (takeStringText(in.rdbuf(), inPlace)) {
        in.setstate(std::ios::eofbit);
        Read(object, inPlace);
        return;
    }
    std::string text;
    if (std::streambuf* buffer = in.rdbuf()) {
        while (!std::char_traits<char>::eq_int_type(buffer->sgetc(), std::char_traits<char>::eof())) {
            // A string stream says how much it holds: one read takes it all.
            std::streamsize available = buffer->in_avail();
            std::streamsize chunk = available > 0 ? available : 64 * 1024;
            std::size_t used = text.size();
            text.resize(used + static_cast<std::size_t>(chunk));
            std::streamsize got = buffer->sgetn(&text[used], chunk);
            text.resize(used + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
            if (got <= 0)
                break;
        }
    }
    in.setstate(std::ios::eofbit);
    Read(object, text);
}

} // namespace json
