/*
 * Tests json::Reader for exact fault messages, the grammar it accepts, the decoding of escapes
 * into UTF-8, round trips through json::Writer, stream sources and the nesting limit. readFault
 * sorts each failure by exception type into the scanner's or the parser's, so the cases pin down
 * which stage rejects each input. read and write are shorthands for the string overloads.
 * DocumentGenerator writes random document text and, in the same pass, builds the json::Object
 * that text should read back as, so the reader is compared against a value built without the
 * reader.
 */
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Which stage rejects an input: Scan for a ScanException from tokenizing, Parse for a
// ParseException from the grammar over tokens.
enum class Kind { Scan, Parse };

struct Fault {
    Kind kind;
    std::string message;
};

// The fault reading the text raises; the message "accepted" when none.
Fault readFault(const std::string& text) {
    json::Object object;
    try {
        std::istringstream in(text);
        json::Reader::Read(object, in);
    } catch (const json::Reader::ScanException& e) {
        return {Kind::Scan, e.what()};
    } catch (const json::Reader::ParseException& e) {
        return {Kind::Parse, e.what()};
    }
    // An accepted text reports the message "accepted", which matches no expected fault message.
    return {Kind::Parse, "accepted"};
}

json::Object read(const std::string& text) {
    json::Object object;
    json::Reader::Read(object, text);
    return object;
}

std::string write(const json::Object& object) {
    std::string text;
    json::Writer::Write(object, text);
    return text;
}

TEST(JsonReader, RejectsEveryFaultWithItsMessage) {
    struct Case {
        const char* text;
        Kind kind;
        const char* message;
    };
    // Each row gives the text, the stage that must reject it and its full message. An unterminated
    // string ends the token stream and is a parse fault, while a bad escape is a scan fault even
    // at the end of the input. Letters and symbols outside the grammar stop the scanner, but
    // malformed digit runs such as 1.2.3 or -- get past it and fail in the parser.
    const Case cases[] = {
        {R"({"a":1,"a":2})", Kind::Parse, "Duplicate object member token: a"},
        {R"({"o":{"a":1,"b":{},"a":2}})", Kind::Parse, "Duplicate object member token: a"},
        {"{} x", Kind::Scan, "Unexpected character in stream: x"},
        {"{}{}", Kind::Parse, "Expected End of token stream; found {"},
        {R"({"a":1}})", Kind::Parse, "Expected End of token stream; found }"},
        {R"({} "abc")", Kind::Parse, "Expected End of token stream; found abc"},
        {R"({} 12.5)", Kind::Parse, "Expected End of token stream; found 12.5"},
        // A u escape takes exactly four hex digits.
        {R"({"a":"\u"})", Kind::Scan, "Unrecognized escape sequence found in string: \\u"},
        {R"({"a":"\u004"})", Kind::Scan, "Unrecognized escape sequence found in string: \\u"},
        {R"({"a":"\u00G1"})", Kind::Scan, "Unrecognized escape sequence found in string: \\u"},
        {R"({"a":"\U0041"})", Kind::Scan, "Unrecognized escape sequence found in string: \\U"},
        {R"({"a":"\u-041"})", Kind::Scan, "Unrecognized escape sequence found in string: \\u"},
        {R"({"a":"\uD83D\uDE0"})", Kind::Scan, "Unrecognized escape sequence found in string: \\u"},
        {R"({"a":"\uD83D\u"})", Kind::Scan, "Unrecognized escape sequence found in string: \\u"},
        {R"({"\u12":1})", Kind::Scan, "Unrecognized escape sequence found in string: \\u"},
        {R"({"a":"\u)", Kind::Scan, "Unrecognized escape sequence found in string: \\u"},
        {R"({"a":"\u00)", Kind::Scan, "Unrecognized escape sequence found in string: \\u"},
        {R"({} "\u")", Kind::Scan, "Unrecognized escape sequence found in string: \\u"},
        {R"({"a":"\x"})", Kind::Scan, "Unrecognized escape sequence found in string: \\x"},
        {R"({"a\'":1})", Kind::Scan, "Unrecognized escape sequence found in string: \\'"},
        {"", Kind::Parse, "Unexpected end of token stream"},
        {" \n\t", Kind::Parse, "Unexpected end of token stream"},
        {"{", Kind::Parse, "Unexpected end of token stream"},
        {R"({"a")", Kind::Parse, "Unexpected end of token stream"},
        {R"({"a":)", Kind::Parse, "Unexpected end of token stream"},
        {R"({"a":1)", Kind::Parse, "Unexpected end of token stream"},
        {R"({"a":[1,)", Kind::Parse, "Unexpected end of token stream"},
        {R"({"a":"x)", Kind::Parse, "Unexpected end of token stream"},
        {R"({"a":"x\)", Kind::Parse, "Unexpected end of token stream"},
        {R"({} "x)", Kind::Parse, "Unexpected end of token stream"},
        {"[1]", Kind::Parse, "Unexpected token: ["},
        {R"("x")", Kind::Parse, "Unexpected token: x"},
        {"12", Kind::Parse, "Unexpected token: 12"},
        {"true", Kind::Parse, "Unexpected token: true"},
        {"}", Kind::Parse, "Unexpected token: }"},
        {R"({"a":1,})", Kind::Parse, "Unexpected token: }"},
        {R"({"a" 1})", Kind::Parse, "Unexpected token: 1"},
        {R"({"a":})", Kind::Parse, "Unexpected token: }"},
        {R"({"a"::1})", Kind::Parse, "Unexpected token: :"},
        {R"({1:2})", Kind::Parse, "Unexpected token: 1"},
        {R"({null:1})", Kind::Parse, "Unexpected token: null"},
        {R"({"a":1 "b":2})", Kind::Parse, "Unexpected token: b"},
        {R"({"a":[1 2]})", Kind::Parse, "Unexpected token: 2"},
        {R"({"a":[1,]})", Kind::Parse, "Unexpected token: ]"},
        {R"({"a":[,1]})", Kind::Parse, "Unexpected token: ,"},
        {R"({"a":]})", Kind::Parse, "Unexpected token: ]"},
        {R"({"a":tru})", Kind::Scan, "Expected string: true"},
        {R"({"a":fals})", Kind::Scan, "Expected string: false"},
        {R"({"a":nul)", Kind::Scan, "Expected string: null"},
        {R"({"a":True})", Kind::Scan, "Unexpected character in stream: T"},
        {R"({"a":trueX})", Kind::Scan, "Unexpected character in stream: X"},
        {R"({"a":@})", Kind::Scan, "Unexpected character in stream: @"},
        {R"({'a':1})", Kind::Scan, "Unexpected character in stream: '"},
        {R"({"a":+1})", Kind::Scan, "Unexpected character in stream: +"},
        {R"({"a":.5})", Kind::Scan, "Unexpected character in stream: ."},
        {R"({"a":0x10})", Kind::Scan, "Unexpected character in stream: x"},
        {"\xEF\xBB\xBF{}", Kind::Scan, "Unexpected character in stream: \xEF"},
        {R"({"a":1.2.3})", Kind::Parse, "Unexpected character in NUMBER token: ."},
        {R"({"a":-})", Kind::Parse, "Unexpected character in NUMBER token: -"},
        {R"({"a":--1})", Kind::Parse, "Unexpected character in NUMBER token: -"},
        {R"({"a":1e})", Kind::Parse, "Unexpected character in NUMBER token: e"},
        {R"({"a":1e+})", Kind::Parse, "Unexpected character in NUMBER token: e"},
        {R"({"a":1-2})", Kind::Parse, "Unexpected character in NUMBER token: -"},
        {R"({"a":1e999})", Kind::Parse, "Number out of range: 1e999"},
        {R"({"a":-2e308})", Kind::Parse, "Number out of range: -2e308"},
    };
    for (const Case& c : cases) {
        Fault fault = readFault(c.text);
        EXPECT_EQ(fault.message, c.message) << c.text;
        EXPECT_EQ(fault.kind, c.kind) << c.text;
    }
}

TEST(JsonReader, AcceptsTheGrammarsDocuments) {
    struct Case {
        std::string text;
        std::string written; // the writer's text of what was read
    };
    const Case cases[] = {
        {"{}", "{}"},
        {" \t\r\n\v\f{ \t\r\n\v\f} \t\r\n\v\f", "{}"},
        {R"({"":0})", "{\n\t\"\" : 0\n}"},
        {R"({"a" : "\"\/\\\b\f\n\r\t"})", "{\n\t\"a\" : \"\\\"/\\\\\\b\\f\\n\\r\\t\"\n}"},
        {"{\"raw\":\"\x01\t\n\x7F\xC3\xA9\xFF\"}", "{\n\t\"raw\" : \"\\u0001\\t\\n\x7F\xC3\xA9\xFF\"\n}"},
        {"{\"nul\":\"a\0b\"}"s, "{\n\t\"nul\" : \"a\\u0000b\"\n}"s},
        {R"({"a\u0062c":"\u0000\u001B\u001f"})", "{\n\t\"abc\" : \"\\u0000\\u001b\\u001f\"\n}"},
        {R"({"t":true,"f":false,"n":null})", "{\n\t\"t\" : true,\n\t\"f\" : false,\n\t\"n\" : null\n}"},
        {R"({"a":{"a":1},"b":{"a":[{"a":2}]}})",
         "{\n\t\"a\" : {\n\t\t\"a\" : 1\n\t},\n\t\"b\" : {\n\t\t\"a\" : [\n\t\t\t{\n\t\t\t\t\"a\" : "
         "2\n\t\t\t}\n\t\t]\n\t}\n}"},
        {R"({"a":[[],{},[[]]]})", "{\n\t\"a\" : [\n\t\t[],\n\t\t{},\n\t\t[\n\t\t\t[]\n\t\t]\n\t]\n}"},
        // Numbers convert as far as a decimal conversion goes; what it
        // cannot represent in range becomes zero when tiny.
        {R"({"a":-0,"b":01,"c":1.,"d":-.5,"e":1E+2,"f":25e-1,"g":1e-999,"h":-1e-400})",
         "{\n\t\"a\" : -0,\n\t\"b\" : 1,\n\t\"c\" : 1,\n\t\"d\" : -0.5,\n\t\"e\" : 100,\n\t\"f\" : "
         "2.5,\n\t\"g\" : "
         "0,\n\t\"h\" : -0\n}"},
    };
    for (const Case& c : cases) {
        json::Object object;
        ASSERT_NO_THROW(json::Reader::Read(object, c.text)) << c.text;
        EXPECT_EQ(write(object), c.written) << c.text;
    }
}

TEST(JsonReader, StoresUnicodeEscapesAsUtf8) {
    struct Case {
        const char* escaped;
        std::string stored;
    };
    // U+FFFD encoded in UTF-8, which is what a surrogate escape without its partner is stored as.
    const std::string replacement = "\xEF\xBF\xBD";
    const Case cases[] = {
        {R"(\u0041\u00e9\u00C9)", "A\xC3\xA9\xC3\x89"},
        {R"(\u0000)", "\0"s},
        {R"(\u007f\u0080\u07FF\u0800\u20aC\uFFFF)",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
        {R"(\u005C\u0022\u002F)", "\\\"/"},
        // Surrogate pairs, either case: U+1F600, U+10000, U+10FFFF.
        {R"(\ud83d\ude00\uD800\uDC00\uDBFF\uDFFF)", "\xF0\x9F\x98\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        // A surrogate without its partner stands for U+FFFD; what follows
        // it is read on its own.
        {R"(\ud800)", replacement},
        {R"(\udfff)", replacement},
        {R"(x\ud800y)", "x" + replacement + "y"},
        {R"(\ud800\u0041)", replacement + "A"},
        {R"(\ud800\n)", replacement + "\n"},
        {R"(\ude00\ud83d)", replacement + replacement},
        {R"(\ud800\ud83d\ude00)", replacement + "\xF0\x9F\x98\x80"},
        {R"(\ud800\\u0041)", replacement + "\\u0041"},
    };
    for (const Case& c : cases) {
        // Each escaped text becomes the value of member s in a one-member object.
        const std::string text = std::string(R"({"s":")") + c.escaped + R"("})";
        json::Object object;
        ASSERT_NO_THROW(json::Reader::Read(object, text)) << text;
        EXPECT_EQ(static_cast<const json::String&>(object["s"]).value(), c.stored) << text;
    }
}

// Every control byte alone and all of them together, UTF-8 of every
// length, a character beyond the basic plane and bytes that are not UTF-8.
// Escaped strings of many sizes in one document, longest first: each holds
// its own text only, whatever the ones before it held.
TEST(JsonReader, ReadsLongAndShortEscapedStringsAfterEachOther) {
    struct Piece {
        std::string escaped;
        std::string stored;
    };
    const Piece pieces[] = {
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {R"(\n)", "\n"},
        {R"(ab\"cd)", "ab\"cd"},
        {R"(\u00e9xyz)", "\xC3\xA9xyz"},
    };
    std::string text = "{";
    std::vector<std::string> expected;
    // The strings have 3000, 700, 40 and 1 pieces, longest first, and each is the value of a
    // member named by its count.
    for (int count : {3000, 700, 40, 1}) {
        std::string escaped, stored;
        for (int i = 0; i < count; ++i) {
            // (i * 7 + count) % 4 changes the order of pieces from string to string; for count 1
            // it gives index 1, so that string is just "\n".
            const Piece& piece = pieces[(i * 7 + count) % 4];
            escaped += piece.escaped;
            stored += piece.stored;
        }
        text += (expected.empty() ? "\"" : ",\"") + std::to_string(count) + "\":\"" + escaped + "\"";
        expected.push_back(stored);
    }
    text += "}";
    // Members come back in document order, so they can be matched to expected by position.
    const json::Object object = read(text);
    ASSERT_EQ(object.size(), expected.size());
    auto member = object.begin();
    for (const std::string& stored : expected) {
        EXPECT_EQ(static_cast<const json::String&>(member->element).value(), stored) << member->name;
        ++member;
    }
}

TEST(JsonReader, ReadsBackWhatTheWriterWrites) {
    std::vector<std::string> texts;
    std::string controls;
    // Each of the 32 control bytes alone, then all of them in one string.
    for (char c = 0; c < 0x20; ++c) {
        texts.emplace_back(1, c);
        controls += c;
    }
    texts.push_back(controls);
    texts.push_back("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \x7F");
    // Bytes that are not valid UTF-8 (a lone FF, a lead byte with nothing after it, the three-byte
    // form of a surrogate, a four-byte sequence cut short and a lone continuation byte) must come
    // back unchanged.
    texts.push_back("bad \xFF \xC3 \xED\xA0\x80 \xF0\x9F\x98 \x80\n");
    for (const std::string& value : texts) {
        json::Object object;
        object[value] = json::String(value);
        const std::string written = write(object);
        // The written text may hold no raw control byte except 9 and 10, tab and newline, which
        // the writer uses for its own layout; every other control byte must be escaped.
        EXPECT_EQ(written.find_first_of(controls.substr(0, 9) + controls.substr(11)), std::string::npos)
            << written;
        json::Object again;
        ASSERT_NO_THROW(json::Reader::Read(again, written)) << written;
        EXPECT_EQ(again, object) << written;
    }
}

TEST(JsonReader, EveryNumberReadHasPrecision20) {
    // Integer, fraction and exponent forms must all report precision 20.
    json::Object object = read(R"({"a":[1, 2.5, -3e2]})");
    for (const json::UnknownElement& element : static_cast<const json::Array&>(object["a"]))
        EXPECT_EQ(static_cast<const json::Number&>(element).precision(), 20);
}

TEST(JsonReader, FailureLeavesTheTargetAsItWas) {
    json::Object object;
    object["kept"] = json::Number(1);
    json::Object before = object;
    // Reading stops at the truncated member, and object must still equal before.
    EXPECT_THROW(json::Reader::Read(object, R"({"a":1,"b":)"), json::Reader::ParseException);
    EXPECT_EQ(object, before);

    // A successful read replaces the whole content instead of merging, so kept is gone from the
    // result.
    json::Reader::Read(object, R"({"new":true})");
    EXPECT_EQ(write(object), "{\n\t\"new\" : true\n}");
}

// Hands out its text a few bytes at a time and never says how much is
// left, as a pipe or socket stream would.
class TrickleBuffer : public std::streambuf {
public:
    explicit TrickleBuffer(std::string text) : _text(std::move(text)) {}

protected:
    // Each refill points the get area at the next 7 bytes of _text at most, so a token often spans
    // several refills; at the end of the text it returns eof.
    int_type underflow() override {
        if (_offset == _text.size())
            return traits_type::eof();
        std::size_t piece = std::min<std::size_t>(7, _text.size() - _offset);
        char* start = &_text[_offset];
        setg(start, start, start + piece);
        _offset += piece;
        return traits_type::to_int_type(*start);
    }

private:
    std::string _text;
    std::size_t _offset = 0;
};

TEST(JsonReader, ReadsAStreamThatComesInSmallPieces) {
    json::Object expected;
    for (int i = 0; i < 3000; ++i)
        expected["member " + std::to_string(i)] = json::String(std::string(40, 'x'));
    std::string text = write(expected);
    // The text runs to thousands of 7-byte pieces, so many tokens cross the edge between one piece
    // and the next.
    ASSERT_GT(text.size(), 128u * 1024);

    TrickleBuffer buffer(text);
    std::istream in(&buffer);
    json::Object object;
    json::Reader::Read(object, in);
    EXPECT_EQ(object, expected);
}

// String streams are read where their text lies: from the read position,
// including what was written after the stream was made, to the end.
TEST(JsonReader, ReadsTheRestOfAStringStream) {
    // The second write happens after the stream was created and must still be read; the read
    // leaves the stream at eof.
    std::stringstream written;
    written << R"({"a":)";
    written << R"([1,"x"]})";
    json::Object object;
    json::Reader::Read(object, written);
    EXPECT_EQ(write(object), "{\n\t\"a\" : [\n\t\t1,\n\t\t\"x\"\n\t]\n}");
    EXPECT_TRUE(written.eof());

    std::istringstream partlyRead(R"(junk {"b":true})");
    std::string junk;
    // Extracting junk moves the read position, and the reader must start from there, not from the
    // start of the buffer.
    partlyRead >> junk;
    json::Reader::Read(object, partlyRead);
    EXPECT_EQ(write(object), "{\n\t\"b\" : true\n}");

    std::istringstream trailing(R"({"c":null} x)");
    // The trailing x is a scan fault, and object keeps b from the previous read.
    EXPECT_THROW(json::Reader::Read(object, trailing), json::Reader::ScanException);
    EXPECT_EQ(write(object), "{\n\t\"b\" : true\n}");

    // Open for writing only, it has nothing to read.
    std::stringstream writeOnly(R"({"d":1})", std::ios::out);
    // With no input mode the reader finds no tokens and throws a ParseException, as it does for
    // empty text.
    EXPECT_THROW(json::Reader::Read(object, writeOnly), json::Reader::ParseException);
}

TEST(JsonReader, RefusesNestingBeyondTheLimit) {
    // For example nested(3) is {"a":[[]]}: the object and two arrays make three levels.
    auto nested = [](int depth) {
        // The top-level object is the first level.
        return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    json::Object object;
    EXPECT_NO_THROW(json::Reader::Read(object, nested(json::Reader::kMaxDepth)));
    EXPECT_EQ(readFault(nested(json::Reader::kMaxDepth + 1)).message,
              "Objects and arrays nested deeper than 512 levels");
    // 200000 opening brackets with no closing ones fail with the depth message, not with an
    // end-of-stream fault, so the limit is enforced as the nesting grows.
    EXPECT_EQ(readFault("{\"a\":" + std::string(200000, '[')).message,
              "Objects and arrays nested deeper than 512 levels");
}

// Random documents of the whole grammar, written compactly with random white
// space, optional escapes of the slash and \u escapes of ASCII bytes: each
// must read back to the same document, and the writer's text of it must read
// back too.
class DocumentGenerator {
public:
    // The seed fixes every choice, so a failing seed reproduces the same document.
    explicit DocumentGenerator(unsigned seed) : _random(seed) {}

    // Appends the object's text to text and returns the matching json::Object; depth counts the
    // nesting so far.
    json::Object object(int depth, std::string& text) {
        json::Object result;
        text += '{';
        space(text);
        // Beyond depth 4 an object has at most one member, and element picks only among null,
        // booleans, numbers and strings, which keeps each document finite.
        int members = pick(depth > 4 ? 2 : 6);
        for (int i = 0; i < members; ++i) {
            std::string name = randomText();
            // A repeated name is skipped because the reader refuses duplicates, so an object may
            // have fewer members than were picked.
            if (result.find(name) != result.end())
                continue;
            // A comma goes only between members, never before the first one.
            if (result.size())
                separator(text, ',');
            quoted(name, text);
            separator(text, ':');
            result[name] = element(depth, text);
            space(text);
        }
        text += '}';
        return result;
    }

private:
    json::UnknownElement element(int depth, std::string& text) {
        switch (pick(depth > 4 ? 5 : 7)) {
        case 0:
            text += "null";
            return json::Null();
        case 1: {
            bool value = pick(2);
            text += value ? "true" : "false";
            return json::Boolean(value);
        }
        case 2: {
            // A random signed 64-bit integer scaled by 2 to a power from -150 to 49 spreads the
            // values widely in size and sign; printing 17 significant digits, in %g or %E form,
            // lets the text read back to the same double.
            double value =
                std::ldexp(static_cast<double>(static_cast<std::int64_t>(_random())), pick(200) - 150);
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, pick(2) ? "%.17g" : "%.17E", value);
            text += buffer;
            return json::Number(value);
        }
        case 3:
        case 4: {
            std::string value = randomText();
            quoted(value, text);
            return json::String(value);
        }
        case 5: {
            json::Array result;
            text += '[';
            space(text);
            int elements = pick(5);
            for (int i = 0; i < elements; ++i) {
                if (i)
                    separator(text, ',');
                result.push_back(element(depth + 1, text));
                space(text);
            }
            text += ']';
            return result;
        }
        default:
            return object(depth + 1, text);
        }
    }

    std::string randomText() {
        std::string value;
        int length = pick(8);
        for (int i = 0; i < length; ++i)
            value += static_cast<char>(pick(3) ? 'a' + pick(4) : pick(256));
        return value;
    }

    void quoted(const std::string& value, std::string& text) {
        static const std::string escaped = "\"\\\b\f\n\r\t";
        static const std::string letters = "\"\\bfnrt";
        text += '"';
        for (char c : value) {
            std::size_t at = escaped.find(c);
            if (static_cast<unsigned char>(c) < 0x80 && pick(5) == 0)
                unicodeEscape(c, text);
            else if (at != std::string::npos)
                text += std::string("\\") + letters[at];
            else if (c == '/' && pick(2))
                text += "\\/";
            else
                text += c;
        }
        text += '"';
    }

    // A \u escape of an ASCII byte, its hex digits in either case.
    void unicodeEscape(char c, std::string& text) {
        char escape[8];
        // Only ASCII bytes reach here, so four hex digits of the value always suffice.
        std::snprintf(escape, sizeof escape, pick(2) ? "\\u%04x" : "\\u%04X", static_cast<unsigned>(c));
        text += escape;
    }

    void separator(std::string& text, char token) {
        space(text);
        text += token;
        space(text);
    }

    void space(std::string& text) {
        // Besides space, tab, newline and carriage return, the list includes \v and \f, which the
        // reader also skips.
        static const char spaces[] = " \t\n\r\v\f";
        // Each further space character is added with chance 1/4, so most runs are empty.
        while (pick(4) == 0)
            text += spaces[pick(6)];
    }

    // Returns a value from 0 to count - 1; count must be positive.
    int pick(int count) { return static_cast<int>(_random() % static_cast<unsigned>(count)); }

    std::mt19937_64 _random;
};

TEST(JsonReader, ReadsRandomDocumentsOfTheGrammarAndWhatTheWriterMakesOfThem) {
    // 400 fixed seeds make the run repeatable.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        DocumentGenerator generator(seed);
        std::string text;
        json::Object expected = generator.object(0, text);
        json::Object object;
        ASSERT_NO_THROW(json::Reader::Read(object, text)) << text;
        ASSERT_EQ(object, expected) << text;
        std::string written = write(object);
        // The writer's text must read back to the same document that the generated text did.
        ASSERT_EQ(read(written), expected) << written;
    }
}

} // namespace
