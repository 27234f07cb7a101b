#include "Files/FileActionHelper.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <ctime>
#include <sstream>

namespace fs = boost::filesystem;
using ZK::FileActionHelper;
using ZK::Test::TempDir;

namespace {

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
    EXPECT_EQ(expectedJson(dir.file("shots.d"), "d", "0 B", 0, 1650000000),
              jsonOf(FileActionHelper::GetFileDetails(dir.file("shots.d"))));

    // Every member is there; both times are the moment of the call.
    const std::string missing = dir.file("gone.v1/name");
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
    const std::string path = "C:\\d\\say \"hi\".txt";
    const std::string text = jsonOf(FileActionHelper::GetFileDetails(path));
    EXPECT_NE(std::string::npos, text.find("\"path\" : \"C:\\\\d\\\\say \\\"hi\\\".txt\",\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\"extension\" : \"txt\",\n")) << text;
}

} // namespace
