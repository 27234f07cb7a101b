#include <ZKFramework/Json/IntegerMember.h>
#include <ZKFramework/Json/Reader.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(IntegerMember, OnlyWholeNumbersInRangePass) {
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
    for (const auto& c : cases) {
        json::Object object;
        json::Reader::Read(object, std::string("{\"n\": ") + c.text + "}");
        const json::Number& number = object["n"].as<json::Number>();
        int asInt = 0;
        std::int64_t asInt64 = 0;
        std::uint16_t asUint16 = 0;
        EXPECT_EQ(c.asInt, json::toInteger(number, asInt)) << c.text;
        EXPECT_EQ(c.asInt64, json::toInteger(number, asInt64)) << c.text;
        EXPECT_EQ(c.asUint16, json::toInteger(number, asUint16)) << c.text;
    }
}

TEST(IntegerMember, TheErrorNamesTheMember) {
    json::Object object;
    json::Reader::Read(object, R"({"websocketId": 1e300, "mthd": "3", "tag": 7})");
    std::int64_t id = 5;
    std::string error;
    EXPECT_EQ(json::IntegerMember::Invalid, json::readIntegerMember(object, "websocketId", id, error));
    EXPECT_EQ("websocketId: not a whole number in range", error);
    EXPECT_EQ(5, id);
    EXPECT_EQ(json::IntegerMember::Invalid, json::readIntegerMember(object, "mthd", id, error));
    EXPECT_EQ("mthd: not a number", error);
    EXPECT_EQ(json::IntegerMember::Absent, json::readIntegerMember(object, "other", id, error));
    EXPECT_EQ(json::IntegerMember::Read, json::readIntegerMember(object, "tag", id, error));
    EXPECT_EQ(7, id);
}

} // namespace
