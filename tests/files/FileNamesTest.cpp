/*
 * Tests FileActionHelper's name helpers: unique paths and names, numbered file series, byte sizes
 * as text, name checks, variant names and temporary names. Most tests run tables of cases, each
 * with its own TempDir where files on disk matter. The temporary-name test points TMPDIR at a
 * TempDir and restores it before checking what was made there.
 */
#include "support/AssertRecorder.h"
#include "support/TempDir.h"
#include <ZKFramework/Files/FileActionHelper.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace fs = boost::filesystem;
using ZK::FileActionHelper;
using ZK::Test::TempDir;

namespace {

TEST(FileNames, MakeUniquePath) {
    // A free path comes back as is, with next equal to firstNumber. With a.txt and a-1.txt taken,
    // a-2.txt is chosen and next is 3. strip drops an existing "-7" before numbering; without it,
    // "report-3" gets a further "-2".
    const struct {
        std::vector<const char*> existing;
        const char* path;
        int firstNumber;
        bool strip;
        const char* expected;
        int nextNumber;
    } cases[] = {
        {{"a.txt", "a-1.txt"}, "a.txt", 1, false, "a-2.txt", 3},
        {{"a-7.txt"}, "a-7.txt", 1, true, "a-1.txt", 2},
        {{}, "c.txt", 1, false, "c.txt", 1},
        {{"b"}, "b", 5, false, "b-5", 6},
        {{"report-3.pdf", "report-3-1.pdf"}, "report-3.pdf", 1, false, "report-3-2.pdf", 3},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const char* name : c.existing)
            dir.write(name, "x");
        std::string out;
        int next = -1;
        EXPECT_TRUE(FileActionHelper::MakeUniquePath(dir.file(c.path), out, &next, c.firstNumber, c.strip));
        EXPECT_EQ(dir.file(c.expected), out) << c.path;
        EXPECT_EQ(c.nextNumber, next) << c.path;
    }
}

TEST(FileNames, MakeUniqueName) {
    // A name clashes only with the same tag. "/d/a.txt" is not the taken "a.txt", since whole
    // strings are compared.
    std::set<std::pair<std::string, std::string>> taken = {{"a.txt", "t"}, {"a-2.txt", "t"}, {"b", "t"}};
    const struct {
        const char* name;
        const char* tag;
        const char* expected;
    } cases[] = {
        {"a.txt", "t", "a-3.txt"},
        {"a.txt", "u", "a.txt"},
        {"b", "t", "b-2"},
        {"/d/a.txt", "t", "/d/a.txt"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        EXPECT_TRUE(FileActionHelper::MakeUniqueName(c.tag, name, taken));
        EXPECT_EQ(c.expected, name) << c.name << " / " << c.tag;
    }

    // With a-2 through a-998 all taken the call fails and leaves the name as it was, so no number
    // above 998 is tried.
    for (int i = 2; i <= 998; ++i)
        taken.insert({"a-" + std::to_string(i) + ".txt", "t"});
    std::string name = "a.txt";
    EXPECT_FALSE(FileActionHelper::MakeUniqueName("t", name, taken));
    EXPECT_EQ("a.txt", name);
}

TEST(FileNames, NextNumberedFileContinuesTheSeriesAndDeletesTheOldest) {
    TempDir dir;
    const std::string logs = dir.file("logs");
    // The series is written 60 seconds apart, making log002 the oldest of it.
    std::time_t written = 1600000000;
    for (const char* name : {"log002.txt", "log003.txt", "log004.txt"})
        fs::last_write_time(dir.write(std::string("logs/") + name, name), written += 60);
    // Oldest of all, but not part of the series.
    fs::last_write_time(dir.write("logs/logger.conf", "keep me"), 1500000000);

    std::string out;
    // With three-digit numbers the next after log004 is log005. log002, the oldest of the series,
    // is deleted, and the older logger.conf, which is not in the series, stays.
    ASSERT_TRUE(FileActionHelper::NextNumberedFile(logs, "log", "txt", 2, 3, out));
    EXPECT_EQ(logs + "/log005.txt", out);
    EXPECT_FALSE(fs::exists(logs + "/log002.txt"));
    EXPECT_TRUE(fs::exists(logs + "/log003.txt"));
    EXPECT_TRUE(fs::exists(logs + "/log004.txt"));
    EXPECT_TRUE(fs::exists(logs + "/logger.conf"));

    // A missing folder is created and the series starts at 0.
    ASSERT_TRUE(FileActionHelper::NextNumberedFile(dir.file("new/deep"), "run-", "log", 5, 2, out));
    EXPECT_EQ(dir.file("new/deep/run-00.log"), out);
    EXPECT_TRUE(fs::is_directory(dir.file("new/deep")));

    // The folder cannot be made where a file is.
    EXPECT_FALSE(FileActionHelper::NextNumberedFile(dir.file("logs/log003.txt"), "log", "txt", 2, 3, out));
}

TEST(FileNames, FormatByteSize) {
    const struct {
        std::int64_t size;
        unsigned base;
        const char* text;
    } cases[] = {
        {0, 1000, "0 B"},
        {999, 1000, "999 B"},
        {1000, 1000, "1000 B"},
        {1001, 1000, "1.0 kB"},
        {1000000, 1000, "1000.0 kB"},
        {1500000, 1000, "1.5 MB"},
        {1536, 1024, "1.5 kB"},
        // The units end at YB instead of running past the table.
        {LLONG_MAX, 2, "36028797018963968.0 YB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, FileActionHelper::FormatByteSize(c.size, c.base)) << c.size << " base " << c.base;

    // A base of 1 raises one recorded assertion and gives an empty string.
    ZK::Test::AssertRecorder recorder;
    EXPECT_EQ("", FileActionHelper::FormatByteSize(5, 1));
    EXPECT_EQ(1u, recorder.conditions().size());
}

TEST(FileNames, IsValidFileName) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"my report.txt", true}, {"plain", true}, {"", false},     {".hidden", false}, {"a:b", false},
        {"a|b", false},          {"a/b", false},  {"a\\b", false}, {"a*", false},      {"a?", false},
        {"\"a\"", false},        {"<a>", false},  {"a.", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.valid, FileActionHelper::IsValidFileName(c.name)) << c.name;
}

TEST(FileNames, VariantNamesAndNumberSuffix) {
    const struct {
        const char* path;
        const char* hiDpi; // nullptr: false
        const char* windows;
        const char* numbered;
    } cases[] = {
        {"/d/icon.png", "icon@2x.png", "icon@win.png", "/d/icon_3.png"},
        {"/d/a.b/file", "file@2x", "file@win", "/d/a.b/file"},
        {"C:\\d\\pic.jpeg", "pic@2x.jpeg", "pic@win.jpeg", "C:\\d\\pic_3.jpeg"},
        {"", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        std::string hiDpi = "untouched", windows = "untouched", numbered = c.path;
        EXPECT_EQ(c.hiDpi != nullptr, FileActionHelper::MakeHiDpiName(c.path, hiDpi));
        EXPECT_EQ(c.hiDpi ? c.hiDpi : "untouched", hiDpi);
        EXPECT_EQ(c.windows != nullptr, FileActionHelper::MakeWindowsVariantName(c.path, windows));
        EXPECT_EQ(c.windows ? c.windows : "untouched", windows);
        FileActionHelper::AppendNumberSuffix(numbered, 3);
        EXPECT_EQ(c.numbered, numbered);
    }
}

TEST(FileNames, TemporaryNamesLiveInTmpdir) {
    TempDir dir;
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);

    // "zkt_" followed by three groups of four lowercase hex digits.
    const boost::regex model("zkt_[0-9a-f]{4}_[0-9a-f]{4}_[0-9a-f]{4}");
    std::string first, second, file;
    EXPECT_TRUE(FileActionHelper::CreateTempDirectory(first));
    EXPECT_TRUE(FileActionHelper::CreateTempDirectory(second));
    EXPECT_TRUE(FileActionHelper::MakeTempFilePath(file, "json"));
    // TMPDIR is restored before any check, since an ASSERT below could end the test early.
    previous ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");

    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
        EXPECT_EQ(dir.path(), fs::path(folder).parent_path().string());
        EXPECT_TRUE(boost::regex_match(fs::path(folder).filename().string(), model)) << folder;
        struct stat facts;
        ASSERT_EQ(0, ::stat(folder.c_str(), &facts));
        EXPECT_TRUE(S_ISDIR(facts.st_mode));
        // Temporary folders are made with 0700.
        EXPECT_EQ(0700u, facts.st_mode & 0777) << folder;
    }
    EXPECT_EQ(dir.path(), fs::path(file).parent_path().string());
    EXPECT_TRUE(boost::regex_match(fs::path(file).stem().string(), model)) << file;
    EXPECT_EQ(".json", fs::path(file).extension().string());
    // MakeTempFilePath only chooses the name; no file is created.
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
