/*
 * Tests GetFileDetails, its JSON text, and the percent-encoding of raw path bytes. expectedJson
 * gives the exact text writeJsonText writes: tab-indented members in a fixed order, with
 * createTime equal to modtime for these files. Text for names that are not valid UTF-8 is checked
 * by a python3 subprocess that decodes strictly. Their real bytes travel in a trailing pathBytes
 * member, made by encodePathBytes and read back by decodePathBytes.
 */
#include "support/TempDir.h"
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Json/Reader.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace fs = boost::filesystem;
using ZK::encodePathBytes;
using ZK::FileActionHelper;
using ZK::Test::TempDir;

namespace {

// Expects writeJsonText to succeed and returns what it wrote.
std::string jsonOf(const ZK::FileDetails& details) {
    std::ostringstream out;
    EXPECT_TRUE(details.writeJsonText(out));
    return out.str();
}

std::string expectedJson(const std::string& path, const std::string& extension, const std::string& human,
                         std::uint64_t size, std::int64_t modified) {
    return "{\n\t\"path\" : \"" + path + "\",\n\t\"extension\" : \"" + extension +
           "\",\n\t\"filesize_human\" : \"" + human + "\",\n\t\"filesize\" : " + std::to_string(size) +
           ",\n\t\"modtime\" : " + std::to_string(modified) +
           ",\n\t\"createTime\" : " + std::to_string(modified) + "\n}";
}

TEST(FileDetails, JsonOfAFile) {
    TempDir dir;
    const std::string clip = dir.write("clip.mov", std::string(1500000, 'c'));
    // 1500000 bytes shows as "1.5 MB", the decimal form also checked in FormatByteSize's test.
    fs::last_write_time(clip, 1700000000);
    const ZK::FileDetails details = FileActionHelper::GetFileDetails(clip);
    EXPECT_EQ(expectedJson(clip, "mov", "1.5 MB", 1500000, 1700000000), jsonOf(details));
    // A copy carries every member.
    EXPECT_EQ(jsonOf(details), jsonOf(ZK::FileDetails(details)));
}

TEST(FileDetails, JsonOfAFolderAndOfAMissingPath) {
    TempDir dir;
    fs::create_directory(dir.file("shots.d"));
    fs::last_write_time(dir.file("shots.d"), 1650000000);
    // The extension "d" is taken from the folder's name. A folder's size shows as 0 and "0 B".
    EXPECT_EQ(expectedJson(dir.file("shots.d"), "d", "0 B", 0, 1650000000),
              jsonOf(FileActionHelper::GetFileDetails(dir.file("shots.d"))));

    // Every member is there; both times are the moment of the call.
    const std::string missing = dir.file("gone.v1/name");
    // The time of the call is bracketed, and the loop below accepts any second from before to
    // after.
    const std::int64_t before = std::time(nullptr);
    const ZK::FileDetails details = FileActionHelper::GetFileDetails(missing);
    const std::int64_t after = std::time(nullptr);
    const std::string text = jsonOf(details);
    bool matched = false;
    for (std::int64_t second = before; second <= after; ++second)
        matched = matched || text == expectedJson(missing, "", "0 B", 0, second);
    EXPECT_TRUE(matched) << text;
}

TEST(FileDetails, PathIsWrittenEscaped) {
    // The file does not exist, yet the extension is still "txt". The backslashes and quotes must
    // come out escaped.
    const std::string path = "C:\\d\\say \"hi\".txt";
    const std::string text = jsonOf(FileActionHelper::GetFileDetails(path));
    EXPECT_NE(std::string::npos, text.find("\"path\" : \"C:\\\\d\\\\say \\\"hi\\\".txt\",\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\"extension\" : \"txt\",\n")) << text;
}

// What Debian's Python reads from JSON text given as bytes: it must be
// strict UTF-8 and strict JSON (no raw control byte in a string). Prints
// the members named, one a line, as Python's ascii() writes their values.
std::string strictPythonRead(const TempDir& dir, const std::string& text, const std::string& members) {
    // python3 reads the record from stdin and prints ascii() of each named member. With 2>&1, a
    // decoding or JSON error lands in the output and fails the comparison.
    const std::string input = dir.write("record.json", text);
    const std::string command = "/usr/bin/python3 -c 'import json,sys\n"
                                "record = json.loads(sys.stdin.buffer.read().decode(\"utf-8\", \"strict\"))\n"
                                "for name in sys.argv[1:]: print(ascii(record.get(name)))' " +
                                members + " <" + input + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, got);
        pclose(pipe);
    }
    return output;
}

TEST(FileDetails, NameThatIsNotUtf8GivesStrictJsonAndItsBytes) {
    TempDir dir;
    // The name holds 0xFF bytes, which are never valid UTF-8, plus the control bytes 0x01 and
    // newline.
    const std::string name = "a\xFF\x01\nb.t\xFFxt";
    const std::string path = dir.write(name, "12345");
    ASSERT_TRUE(fs::exists(path));
    const std::string text = jsonOf(FileActionHelper::GetFileDetails(path));

    // The real path stays out of "path"; "pathBytes" carries it, last.
    EXPECT_EQ(strictPythonRead(dir, text, "path extension filesize pathBytes"),
              "'" + dir.path() +
                  "/a\\ufffd\\x01\\nb.t\\ufffdxt'\n"
                  "'t\\ufffdxt'\n"
                  "5\n"
                  "'" +
                  encodePathBytes(dir.path()) + "/a%FF%01%0Ab.t%FFxt'\n");
    EXPECT_NE(std::string::npos, text.find("\"createTime\" : ")) << text;
    EXPECT_LT(text.find("\"createTime\" : "), text.find("\"pathBytes\" : ")) << text;

    // The framework's own reader takes the same text back, and decoding pathBytes must give the
    // exact path.
    json::Object record;
    json::Reader::Read(record, text);
    std::string decoded;
    ASSERT_TRUE(ZK::decodePathBytes(static_cast<const json::String&>(record["pathBytes"]).value(), decoded));
    EXPECT_EQ(decoded, path);
    EXPECT_EQ(ZK::Test::readFile(decoded), "12345");
}

TEST(FileDetails, ValidNamesHaveNoPathBytes) {
    TempDir dir;
    // Valid two- and four-byte UTF-8 sequences, plus control characters, which JSON escaping
    // covers.
    const std::string path = dir.write("caf\xC3\xA9 \xF0\x9F\x98\x80 \x01\n.txt", "");
    const ZK::FileDetails details = FileActionHelper::GetFileDetails(path);
    // Six members, the ones expectedJson lists; pathBytes appears only for invalid names.
    EXPECT_EQ(details.size(), 6u);
    EXPECT_EQ(details.find("pathBytes"), details.end());
    EXPECT_EQ(static_cast<const json::String&>(details["path"]).value(), path);
    EXPECT_EQ(strictPythonRead(dir, jsonOf(details), "extension pathBytes"), "'txt'\nNone\n");
}

TEST(FileDetails, PathBytesKeepUnreservedCharactersAndSlashes) {
    // Builds the expected text by rule: letters, digits and "-._~/" stay as they are, and every
    // other byte becomes '%' and two uppercase hex digits. Decoding then must give all 256 bytes
    // back.
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    const std::string encoded = encodePathBytes(everyByte);
    std::string expected;
    for (int byte = 0; byte < 256; ++byte) {
        if (std::isalnum(byte) || std::string("-._~/").find(static_cast<char>(byte)) != std::string::npos) {
            expected += static_cast<char>(byte);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            expected += escape;
        }
    }
    EXPECT_EQ(encoded, expected);
    std::string decoded;
    ASSERT_TRUE(ZK::decodePathBytes(encoded, decoded));
    EXPECT_EQ(decoded, everyByte);
}

TEST(FileDetails, DecodingPathBytes) {
    struct Case {
        const char* encoded;
        bool decodes;
        std::string path;
    };
    // Lowercase hex is accepted, and %2f decodes to a slash. Unescaped bytes, even non-ASCII ones,
    // stand for themselves. Any '%' not followed by two hex digits fails.
    const Case cases[] = {
        {"", true, ""},
        {"/home/a%FF%0a%2f%2Fb", true, "/home/a\xFF\n//b"},
        // What a browser's encodeURIComponent keeps, and raw bytes, stand
        // for themselves.
        {"/a!'()* b\xC3\xA9", true, "/a!'()* b\xC3\xA9"},
        {"%00", true, std::string(1, '\0')},
        {"/a%", false, ""},
        {"/a%F", false, ""},
        {"/a%FG", false, ""},
        {"/a%G0", false, ""},
        {"/a%%41", false, ""},
        {"/a%+1", false, ""},
    };
    for (const Case& c : cases) {
        // The sentinel shows that a failed decode leaves the output untouched.
        std::string path = "unchanged";
        EXPECT_EQ(ZK::decodePathBytes(c.encoded, path), c.decodes) << c.encoded;
        EXPECT_EQ(path, c.decodes ? c.path : "unchanged") << c.encoded;
    }
}

} // namespace
