/*
 * Checks the helpers that turn JSON numbers and members into C++ values. toInteger converts a
 * json::Number only when it is whole and fits the target type. readIntegerMember and readMember
 * look up a named member, fill the output on success and return Read, Absent or Invalid; on
 * Invalid the error string names the member and the output is left as it was. Inputs go through
 * json::Reader, so each value reaches the helpers in the form the reader makes from text.
 */
#include <ZKFramework/Json/IntegerMember.h>
#include <ZKFramework/Json/Reader.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(IntegerMember, OnlyWholeNumbersInRangePass) {
    // Each row holds an input text and whether toInteger accepts it as int, as int64_t and as
    // uint16_t.
    const struct {
        const char* text;
        bool asInt;
        bool asInt64;
        bool asUint16;
    } cases[] = {
        {"0", true, true, true},
        {"-1", true, true, false},
        {"65535", true, true, true},
        {"65536", true, true, false},
        {"2147483647", true, true, false},
        {"2147483648", false, true, false},
        {"-2147483648", true, true, false},
        {"-2147483649", false, true, false},
        {"9223372036854775807", false, false, false}, // rounds to 2^63
        {"-9223372036854775808", false, true, false},
        {"2.5", false, false, false},
        {"1e300", false, false, false},
        {"-1e300", false, false, false},
        {"3.0", true, true, true},
    };
    // Each text is read inside a full object, so the Number is the one the reader builds and not
    // one built by a constructor.
    for (const auto& c : cases) {
        json::Object object;
        json::Reader::Read(object, std::string("{\"n\": ") + c.text + "}");
        // The object is not const, but every member here is a number, so as<> returns it without
        // replacing it.
        const json::Number& number = object["n"].as<json::Number>();
        int asInt = 0;
        std::int64_t asInt64 = 0;
        std::uint16_t asUint16 = 0;
        // 3.0 passes all three while 2.5 fails all three, so the check is on whether the value is
        // whole, not on how it was written; -1 and 65536 fail only for uint16_t, which bounds it
        // at both ends.
        EXPECT_EQ(c.asInt, json::toInteger(number, asInt)) << c.text;
        EXPECT_EQ(c.asInt64, json::toInteger(number, asInt64)) << c.text;
        EXPECT_EQ(c.asUint16, json::toInteger(number, asUint16)) << c.text;
    }
}

TEST(IntegerMember, TheErrorNamesTheMember) {
    json::Object object;
    json::Reader::Read(object, R"({"websocketId": 1e300, "mthd": "3", "tag": 7})");
    // id starts at 5 so the test can see that a failed read leaves the output alone.
    std::int64_t id = 5;
    std::string error;
    // 1e300 is a number, but it is no whole value within the range of int64_t.
    EXPECT_EQ(json::IntegerMember::Invalid, json::readIntegerMember(object, "websocketId", id, error));
    EXPECT_EQ("websocketId: not a whole number in range", error);
    EXPECT_EQ(5, id);
    // A string of digits is not converted; "3" is reported as "not a number".
    EXPECT_EQ(json::IntegerMember::Invalid, json::readIntegerMember(object, "mthd", id, error));
    EXPECT_EQ("mthd: not a number", error);
    // A missing member gives Absent, not Invalid; the test does not check error in that case.
    EXPECT_EQ(json::IntegerMember::Absent, json::readIntegerMember(object, "other", id, error));
    EXPECT_EQ(json::IntegerMember::Read, json::readIntegerMember(object, "tag", id, error));
    EXPECT_EQ(7, id);
}

// Every kind a client's member is read as: the value when it is of that
// kind, the reason naming it when not, the output left as it was.
TEST(ReadMember, EachKindOrAReasonNamingTheMember) {
    json::Object object;
    json::Reader::Read(
        object, R"({"s": "text", "b": true, "n": 2.5, "i": 4, "o": {"x": 1}, "a": [1, 2], "z": null})");
    std::string error;
    std::string text = "kept";
    EXPECT_EQ(json::MemberRead::Read, json::readMember(object, "s", text, error));
    EXPECT_EQ("text", text);
    // Reading b as a string fails, and text keeps the value of the earlier successful read.
    EXPECT_EQ(json::MemberRead::Invalid, json::readMember(object, "b", text, error));
    EXPECT_EQ("b: not a string", error);
    EXPECT_EQ("text", text);
    bool flag = false;
    EXPECT_EQ(json::MemberRead::Read, json::readMember(object, "b", flag, error));
    EXPECT_TRUE(flag);
    EXPECT_EQ(json::MemberRead::Invalid, json::readMember(object, "z", flag, error));
    EXPECT_EQ("z: not true or false", error);
    double number = 0;
    EXPECT_EQ(json::MemberRead::Read, json::readMember(object, "n", number, error));
    EXPECT_EQ(2.5, number);
    int whole = 0;
    // 2.5 reads as a double but not as an int, and the message is the same one that
    // readIntegerMember gives.
    EXPECT_EQ(json::MemberRead::Invalid, json::readMember(object, "n", whole, error));
    EXPECT_EQ("n: not a whole number in range", error);
    EXPECT_EQ(json::MemberRead::Read, json::readMember(object, "i", whole, error));
    EXPECT_EQ(4, whole);
    json::Object inner;
    EXPECT_EQ(json::MemberRead::Read, json::readMember(object, "o", inner, error));
    EXPECT_NE(inner.end(), inner.find("x"));
    json::Array list;
    // An object member is refused when the caller asks for an Array.
    EXPECT_EQ(json::MemberRead::Invalid, json::readMember(object, "o", list, error));
    EXPECT_EQ("o: not an array", error);
    EXPECT_EQ(json::MemberRead::Read, json::readMember(object, "a", list, error));
    EXPECT_EQ(2u, list.size());
    EXPECT_EQ(json::MemberRead::Absent, json::readMember(object, "missing", text, error));
}

// The checked read says "another kind"; the const read throws; the
// non-const one builds: it replaces the element, as its comment says.
TEST(ReadMember, TryAsAndTheTwoFormsOfAs) {
    // tryAs returns a null pointer for another kind, without throwing and without replacing the
    // element.
    json::UnknownElement element = json::String("text");
    EXPECT_EQ(nullptr, element.tryAs<json::Number>());
    ASSERT_NE(nullptr, element.tryAs<json::String>());
    const json::UnknownElement& reading = element;
    EXPECT_THROW(reading.as<json::Number>(), json::Exception);
    // The non-const as<Number> puts a Number of 0 in place of the string, and is<> then confirms
    // the replacement.
    EXPECT_EQ(0.0, element.as<json::Number>().value());
    EXPECT_TRUE(element.is<json::Number>());
}

} // namespace
