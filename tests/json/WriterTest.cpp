/*
 * Checks the JSON writer's layout, escaping and number formatting, and the Serializable records
 * built on it. Each check writes into a string stream and compares the whole text. The helpers
 * text, recordText and numberText each turn a value into a string. numberText wraps a number in a
 * one-member object and cuts the fixed text around it. The stream test also reads the written text
 * back through the JSON reader, and a file stream left open shows that writeJsonText flushes. The
 * last test checks that clone without an override returns null and records one assertion
 * condition.
 */
#include "support/AssertRecorder.h"
#include "support/TempDir.h"
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Json/Writer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Writes into a fresh string stream, so the result holds only the object's text.
std::string text(const json::Object& object) {
    std::ostringstream out;
    json::Writer::Write(object, out);
    return out.str();
}

std::string recordText(const Serializable& record) {
    std::ostringstream out;
    record.writeJsonText(out);
    return out.str();
}

// Relies on the one-member layout: the text is the prefix, the number, then a newline and the
// closing brace. Cutting the 9-character prefix from the front and 2 characters from the end
// leaves only the number. For 1.5 the written text has 14 characters, and 14 - 9 - 2 = 3 gives
// "1.5".
std::string numberText(const json::Number& number) {
    json::Object object;
    object["n"] = number;
    std::string written = text(object);
    const std::string prefix = "{\n\t\"n\" : ";
    return written.substr(prefix.size(), written.size() - prefix.size() - 2);
}

// Members keep the order they were set in, not sorted order. Each depth adds one tab, and a comma
// goes before the newline between members. An empty object or array is written as a bare pair of
// brackets on one line.
TEST(JsonWriter, LaysOutNestedObjectsAndArraysWithTabsByDepth) {
    json::Object inner;
    inner["x"] = json::Number(1);
    inner["empty"] = json::Object();
    json::Array list;
    list.push_back(json::Boolean(true));
    list.push_back(json::Array());
    list.push_back(inner);
    json::Object top;
    top["name"] = json::String("a");
    top["list"] = list;
    top["none"] = json::Null();
    top["no"] = json::Boolean(false);

    EXPECT_EQ(text(top), "{\n"
                         "\t\"name\" : \"a\",\n"
                         "\t\"list\" : [\n"
                         "\t\ttrue,\n"
                         "\t\t[],\n"
                         "\t\t{\n"
                         "\t\t\t\"x\" : 1,\n"
                         "\t\t\t\"empty\" : {}\n"
                         "\t\t}\n"
                         "\t],\n"
                         "\t\"none\" : null,\n"
                         "\t\"no\" : false\n"
                         "}");
    // An empty top-level object also collapses to "{}", with no trailing newline.
    EXPECT_EQ(text(json::Object()), "{}");
}

// Only the quote, the backslash and bytes below 0x20 are escaped; the slash, DEL and high bytes
// pass through unchanged.
TEST(JsonWriter, EscapesQuoteBackslashAndControlBytesAndWritesEveryOtherByteUnchanged) {
    json::Object object;
    object["quote\"back\\"] = json::String("\"\\\b\f\n\r\t");
    // The explicit length makes the literal exactly those 10 bytes. The NUL is appended
    // separately, because a constructor taking only a char pointer would stop at it; it must come
    // out as an escape instead of ending the string.
    object["other"] = json::String(std::string("/ \xC3\xA9 \x01\x1F\x7F \xFF", 10) + std::string(1, '\0'));

    EXPECT_EQ(text(object), "{\n"
                            "\t\"quote\\\"back\\\\\" : \"\\\"\\\\\\b\\f\\n\\r\\t\",\n"
                            "\t\"other\" : \"/ \xC3\xA9 \\u0001\\u001f\x7F \xFF\\u0000\"\n}");
}

// Each control byte as a browser's JSON.stringify writes it: five letters,
// every other one \u00 with lower-case hex digits.
TEST(JsonWriter, WritesEveryControlByteAsAnEscape) {
    const char* const expected[0x20] = {
        "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
        "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
        "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
        "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
    };
    // The trailing "x" shows that the escape ends where it should and the next byte is copied
    // unchanged. The byte value is printed on failure.
    for (int byte = 0; byte < 0x20; ++byte) {
        json::Object object;
        object["s"] = json::String(std::string(1, static_cast<char>(byte)) + "x");
        EXPECT_EQ(text(object), std::string("{\n\t\"s\" : \"") + expected[byte] + "x\"\n}") << byte;
    }
}

// A byte to escape, or one next to those in value, anywhere in a long
// plain text: at the start, inside and across eight-byte words, and across
// the pieces a long string is escaped in.
TEST(JsonWriter, EscapesABytePlacedAnywhereInALongText) {
    struct Case {
        char byte;
        std::string written;
    };
    const Case cases[] = {
        {'"', "\\\""},    {'\\', "\\\\"},   {'\x01', "\\u0001"}, {'\n', "\\n"},    {'\x1f', "\\u001f"},
        {' ', " "},       {'!', "!"},       {'#', "#"},          {'[', "["},       {']', "]"},
        {'\x7f', "\x7f"}, {'\x80', "\x80"}, {'\xa2', "\xa2"},    {'\xdc', "\xdc"}, {'\xff', "\xff"},
    };
    // Every case rebuilds a text of 6000 'a' bytes with one byte replaced. The positions are the
    // first 24 bytes, 60 positions starting at 2700, and the last 24 bytes.
    const std::size_t length = 6000;
    std::vector<std::size_t> positions;
    for (std::size_t at = 0; at < 24; ++at)
        positions.push_back(at);
    for (std::size_t at = 2700; at < 2760; ++at)
        positions.push_back(at);
    for (std::size_t at = length - 24; at < length; ++at)
        positions.push_back(at);
    for (const Case& c : cases) {
        for (std::size_t at : positions) {
            std::string plain(length, 'a');
            plain[at] = c.byte;
            json::Object object;
            object["s"] = json::String(plain);
            // The expected text is at 'a' bytes, the written form, then length - at - 1 'a' bytes.
            // For at = 2700 that is 2700 + 1 + 3299 source bytes.
            const std::string expected = std::string(at, 'a') + c.written + std::string(length - at - 1, 'a');
            // ASSERT stops at the first mismatch, so a broken escaper reports once instead of up
            // to 1620 times (15 cases at 108 positions each).
            ASSERT_EQ(text(object), "{\n\t\"s\" : \"" + expected + "\"\n}") << int(c.byte) << " at " << at;
        }
    }
}

// Without a precision, a number is written like %g with 20 significant digits. So 0.1 shows its
// binary error, 1e19 is still written out in full while 1e20 takes an exponent, and NaN and the
// infinities become null. With precision 0, 2.5 comes out as "2", one significant digit rounded to
// even.
TEST(JsonWriter, WritesNumbersInGeneralNotationWithTheirPrecision) {
    struct Case {
        json::Number number;
        const char* expected;
    };
    // 2^53: a double holds every integer up to it exactly, and 2^53 + 1 rounds to it when cast, as
    // the case below shows.
    const double twoTo53 = 9007199254740992.0;
    const Case cases[] = {
        {json::Number(0), "0"},
        {json::Number(-0.0), "-0"},
        {json::Number(7), "7"},
        {json::Number(-42), "-42"},
        {json::Number(1.5), "1.5"},
        {json::Number(0.1), "0.10000000000000000555"},
        {json::Number(static_cast<double>(INT64_C(9007199254740993))), "9007199254740992"},
        {json::Number(twoTo53 - 1), "9007199254740991"},
        {json::Number(1e19), "10000000000000000000"},
        {json::Number(1e20), "1e+20"},
        {json::Number(static_cast<double>(UINT64_C(18446744073709551615))), "18446744073709551616"},
        {json::Number(1e-5), "1.0000000000000000818e-05"},
        {json::Number(3.14159, 3), "3.14"},
        {json::Number(123456, 5), "1.2346e+05"},
        {json::Number(1e19, 19), "1e+19"},
        {json::Number(2.5, 0), "2"},
        {json::Number(std::numeric_limits<double>::quiet_NaN()), "null"},
        {json::Number(std::numeric_limits<double>::infinity()), "null"},
        {json::Number(-std::numeric_limits<double>::infinity()), "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberText(c.number), c.expected) << c.number.value() << " at " << c.number.precision();
}

// Compares with snprintf's %.*g on 20000 values from a fixed seed, so a failure repeats on every
// run.
TEST(JsonWriter, NumbersMatchPrintfGeneralNotationForRandomValues) {
    std::mt19937_64 random(20261212);
    std::uniform_int_distribution<int> precisions(1, 25);
    for (int i = 0; i < 20000; ++i) {
        // Raw random bits give any double, including subnormals and non-finite values. Every third
        // value is rounded to an integer, and every fifth is replaced by a 64-bit integer shifted
        // right by 0 to 63 bits, which covers integers of every size.
        std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (i % 3 == 0)
            value = std::round(value);
        if (i % 5 == 0)
            value = static_cast<double>(static_cast<std::int64_t>(bits) >> (bits % 64));
        // Non-finite values are skipped, because the writer writes null where printf would write
        // nan or inf.
        if (!std::isfinite(value))
            continue;
        // Odd iterations use 20, the default precision; even ones use a random precision from 1 to
        // 25.
        int precision = i % 2 ? 20 : precisions(random);
        char expected[128];
        std::snprintf(expected, sizeof expected, "%.*g", precision, value);
        ASSERT_EQ(numberText(json::Number(value, precision)), expected) << "precision " << precision;
    }
}

// Whatever a string stream held or where its put position stood, the text
// lands as the stream's own write would put it, and later output follows it.
TEST(JsonWriter, WritesIntoStringStreamsAsTheStreamWouldWrite) {
    json::Object object;
    object["a"] = json::String("x");
    const std::string written = "{\n\t\"a\" : \"x\"\n}";
    struct Case {
        std::string held;
        std::ios::openmode mode;
        std::string expected;
    };
    const Case cases[] = {
        {"", std::ios::out, written + "!"},
        {"", std::ios::in | std::ios::out, written + "!"},
        // Written over from the start, the rest left as it was.
        {std::string(20, '.'), std::ios::out, written + "!" + std::string(20 - written.size() - 1, '.')},
        {"abc", std::ios::out | std::ios::app, "abc" + written + "!"},
        {"abc", std::ios::out | std::ios::ate, "abc" + written + "!"},
    };
    for (const Case& c : cases) {
        // Without app or ate, the put position starts at 0, so held text is overwritten from the
        // start rather than appended to.
        std::stringstream out(c.held, c.mode);
        json::Writer::Write(object, out);
        out << '!';
        EXPECT_EQ(out.str(), c.expected) << c.held;
    }

    // A stream already in a failed state gets nothing written.
    std::stringstream failed;
    failed.setstate(std::ios::failbit);
    json::Writer::Write(object, failed);
    EXPECT_EQ(failed.str(), "");

    // Writing and then reading back through the same stream gives an object equal to the original.
    std::stringstream readBack;
    json::Writer::Write(object, readBack);
    json::Object again;
    json::Reader::Read(again, readBack);
    EXPECT_EQ(again, object);
}

// A base Serializable has no JSON form: both calls return false and touch neither the target
// object nor the stream.
TEST(Serializable, PlainRecordWritesNothingAndLeavesTheObjectAlone) {
    Serializable record;
    json::Object object;
    object["kept"] = json::Number(1);
    EXPECT_FALSE(record.toJsonObject(object));
    EXPECT_EQ(object.size(), 1u);

    std::ostringstream out;
    EXPECT_FALSE(record.writeJsonText(out));
    EXPECT_EQ(out.str(), "");
}

TEST(Serializable, EmptyJsonObjectWritesBraces) {
    SerializableJsonObject record;
    std::ostringstream out;
    EXPECT_TRUE(record.writeJsonText(out));
    EXPECT_EQ(out.str(), "{}");
}

TEST(Serializable, BuilderWritesItsOneMember) {
    EXPECT_EQ(recordText(_JSON_BUILDER()("websocketId", 7)), "{\n\t\"websocketId\" : 7\n}");
}

// (1 << 53) + 1 cannot be held by a double and is written as 2^53. INT64_MIN is a power of two and
// stays exact.
TEST(Serializable, BuilderKeepsIntegersBeyondTwoTo53AsDoubles) {
    EXPECT_EQ(recordText(_JSON_BUILDER()("big", (INT64_C(1) << 53) + 1)("min", INT64_MIN)),
              "{\n\t\"big\" : 9007199254740992,\n\t\"min\" : -9223372036854775808\n}");
}

// Setting an existing name replaces its value in place, so member order is the order of first
// insertion, through both the builder and the index operator.
TEST(Serializable, SettingANameTwiceKeepsItsFirstPositionWithTheLastValue) {
    _JSON_BUILDER built;
    built("a", 1)("b", 2)("a", 3);
    EXPECT_EQ(recordText(built), "{\n\t\"a\" : 3,\n\t\"b\" : 2\n}");

    SerializableJsonObject record;
    record["a"] = json::String("first");
    record["b"] = json::Boolean(true);
    record["a"] = json::String("last");
    EXPECT_EQ(recordText(record), "{\n\t\"a\" : \"last\",\n\t\"b\" : true\n}");
}

// The copy keeps the record's members, and toJsonObject drops the target's old member rather than
// merging into it.
TEST(Serializable, ToJsonObjectReplacesTheWholeTarget) {
    SerializableJsonObject record;
    record["x"] = json::Number(1);
    SerializableJsonObject copy(record);
    json::Object target;
    target["old"] = json::Null();

    EXPECT_TRUE(copy.toJsonObject(target));
    json::Object expected;
    expected["x"] = json::Number(1);
    EXPECT_EQ(target, expected);
}

TEST(Serializable, WriteJsonTextFlushesTheStream) {
    ZK::Test::TempDir dir;
    std::ofstream file(dir.file("record.json"));
    EXPECT_TRUE(_JSON_BUILDER()("n", 1).writeJsonText(file));
    // Still open: only a flush puts the text in the file.
    EXPECT_EQ(ZK::Test::readFile(dir.file("record.json")), "{\n\t\"n\" : 1\n}");
}

// Overrides nothing, so clone runs the base behaviour.
class Opaque : public Serializable {};

TEST(Serializable, CloneWithoutAnOverrideIsAProgrammingError) {
    ZK::Test::AssertRecorder recorder;
    Opaque record;
    // The null result must come with exactly one recorded assertion condition.
    EXPECT_EQ(record.clone(), nullptr);
    ASSERT_EQ(recorder.conditions().size(), 1u);
}

} // namespace
