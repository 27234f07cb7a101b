/*
 * Tests the UTF-8 helpers. toValidUtf8 replaces every ill-formed piece of a byte string with
 * U+FFFD, isValidUtf8 tells whether any such piece exists, and appendUtf8 encodes one code point.
 * A hand-made table fixes the cut points, and boundary code points cover each sequence length.
 * Random inputs are checked against Python 3's own decoder through a subprocess and two hex files.
 */
#include "support/TempDir.h"
#include <ZKFramework/Utf8.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The three bytes of U+FFFD in UTF-8, as the table of code points below confirms.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8, ReplacesEachIllFormedPieceByOneReplacementCharacter) {
    struct Case {
        std::string text;
        std::string valid;
    };
    // Worked case: in E0 80 80, E0 needs a second byte from A0 to BF, so E0 alone is one piece.
    // Each 80 is then a stray continuation byte, which gives three replacements.
    const Case cases[] = {
        {"", ""},
        {"plain /a.b", "plain /a.b"},
        {"\0\x01\n\x1B\x7F"s, "\0\x01\n\x1B\x7F"s},
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBF",
         "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBF"},
        // Bytes that start nothing.
        {"a\xFF"
         "b",
         "a" + kFffd + "b"},
        {"\x80\xBF", kFffd + kFffd},
        {"\xC0\xAF", kFffd + kFffd},
        {"\xC1\xBF", kFffd + kFffd},
        {"\xF5\x80\x80\x80", kFffd + kFffd + kFffd + kFffd},
        // A sequence cut short is one piece, however much of it is there.
        {"\xC3", kFffd},
        {"\xE2\x82", kFffd},
        {"\xF0\x9F\x98", kFffd},
        {"\xF0\x9F\x98"
         "a",
         kFffd + "a"},
        {"\xE2\x82\xE2\x82\xAC", kFffd + "\xE2\x82\xAC"},
        // Overlong forms, surrogates and code points beyond U+10FFFF end at
        // their second byte.
        {"\xE0\x80\x80", kFffd + kFffd + kFffd},
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"\xF0\x80\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZK::toValidUtf8(c.text), c.valid);
        // A text is valid exactly when replacing changes nothing.
        EXPECT_EQ(ZK::isValidUtf8(c.text), c.text == c.valid);
    }
}

TEST(Utf8, AppendsEveryLengthOfSequence) {
    // Each pair straddles a length boundary. 7F/80 goes from one byte to two, 7FF/800 from two to
    // three, and FFFF/10000 from three to four, while 10FFFF is the highest code point.
    const std::pair<char32_t, std::string> cases[] = {
        {0, "\0"s},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, kFffd},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [codePoint, expected] : cases) {
        // The prefix shows that the bytes are appended, not written over.
        std::string out = "x";
        ZK::appendUtf8(out, codePoint);
        EXPECT_EQ(out, "x" + expected) << static_cast<unsigned>(codePoint);
        EXPECT_TRUE(ZK::isValidUtf8(out));
    }
}

std::string hex(const std::string& bytes) {
    std::string out;
    char digits[3];
    // unsigned char keeps bytes from 80 up from sign-extending, so FF prints as ff. digits holds
    // the two digits and the terminator.
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        out += digits;
    }
    return out;
}

// Random bytes from the edges of the ranges that UTF-8 lead and continuation
// bytes take, replaced as Python's UTF-8 decoder replaces them with its
// "replace" error handler.
TEST(Utf8, ReplacesAsPythonsDecoderDoes) {
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                         0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                         0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    // A fixed seed gives the same 3000 texts on every run.
    std::mt19937 random(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // Lengths run from 0 to 8. An empty text makes an empty line, which the script turns back
        // into an empty line.
        const std::size_t length = random() % 9;
        for (std::size_t j = 0; j < length; ++j)
            text += static_cast<char>(interesting[random() % sizeof interesting]);
        texts.push_back(text);
    }
    ZK::Test::TempDir dir;
    {
        std::ofstream in(dir.file("in"));
        for (const std::string& text : texts)
            in << hex(text) << '\n';
    }
    // The script reads each hex line, decodes it with replace, re-encodes it and prints lowercase
    // hex. That is the same form hex() writes, so the lines compare as strings.
    const std::string command =
        "/usr/bin/python3 -c 'import sys\n"
        "for line in sys.stdin:\n"
        "    print(bytes.fromhex(line.strip()).decode(\"utf-8\", \"replace\").encode(\"utf-8\").hex())' <" +
        dir.file("in") + " >" + dir.file("out");
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream out(dir.file("out"));
    for (const std::string& text : texts) {
        std::string expected;
        // ASSERT, because a missing line means the script's output is out of step with the texts.
        ASSERT_TRUE(std::getline(out, expected));
        EXPECT_EQ(hex(ZK::toValidUtf8(text)), expected) << hex(text);
    }
}

} // namespace
