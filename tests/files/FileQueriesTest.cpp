/*
 * Checks the query side of FileActionHelper against real files made in a fresh TempDir per test,
 * so no test shares state with another. The queries covered are listings, folder properties,
 * hiding through a leading dot or a ".hidden" list, access checks, sizes and times, disk space,
 * the user name and opening streams. The access test reruns itself in a child process via
 * runInChild and gets its folder through ZK_TEST_FOLDER. AssertRecorder collects the precondition
 * conditions a call raises, so a test can check which precondition fired.
 */
#include "support/AssertRecorder.h"
#include "support/TempDir.h"
#include <ZKFramework/Files/FileActionHelper.h>

#include "ChildTest.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace fs = boost::filesystem;
using ZK::FileActionHelper;
using ZK::Test::readFile;
using ZK::Test::TempDir;

namespace {

TEST(FileQueries, Listings) {
    TempDir dir;
    dir.write("log1.txt", "");
    dir.write("log2.txt", "");
    dir.write("other.txt", "");
    fs::create_directory(dir.file("logs"));

    // The preset "kept" entry shows that ListDirectory appends to the vector rather than clearing
    // it. Only the appended part is sorted, because directory order is unspecified.
    std::vector<std::string> all{"kept"};
    EXPECT_TRUE(FileActionHelper::ListDirectory(dir.path(), all));
    std::sort(all.begin() + 1, all.end());
    EXPECT_EQ((std::vector<std::string>{"kept", dir.file("log1.txt"), dir.file("log2.txt"), dir.file("logs"),
                                        dir.file("other.txt")}),
              all);

    // Unlike ListDirectory, the prefixed listing clears its list first, so "dropped" must be gone.
    // The prefix "log" matches both files and the "logs" folder but not other.txt, and full paths
    // come back.
    std::list<std::string> prefixed{"dropped"};
    EXPECT_TRUE(FileActionHelper::ListDirectoryWithPrefix(dir.path(), "log", prefixed));
    prefixed.sort();
    EXPECT_EQ((std::list<std::string>{dir.file("log1.txt"), dir.file("log2.txt"), dir.file("logs")}),
              prefixed);

    std::vector<std::string> none;
    // A missing folder still counts as success, with nothing added.
    EXPECT_TRUE(FileActionHelper::ListDirectory(dir.file("missing"), none));
    EXPECT_TRUE(none.empty());
}

TEST(FileQueries, FolderTests) {
    TempDir dir;
    dir.write("full/sub/x.txt", "x");
    dir.write("files/x.txt", "x");
    fs::create_directory(dir.file("empty"));
    fs::create_directory(dir.file(".config"));
    // Each row gives the five expected answers for one path. "empty/" with a trailing slash is an
    // empty directory but not a visible one, ".config" is hidden by its dot, and a regular file is
    // never a visible directory.
    const struct {
        std::string path;
        bool exists, directory, empty, visible, hasSubdirectory;
    } cases[] = {
        {dir.file("full"), true, true, false, true, true},
        {dir.file("files"), true, true, false, true, false},
        {dir.file("empty"), true, true, true, true, false},
        {dir.file("empty/"), true, true, true, false, false},
        {dir.file(".config"), true, true, true, false, false},
        {dir.file("files/x.txt"), true, false, false, false, false},
        {dir.file("missing"), false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.exists, FileActionHelper::DoesPathExist(c.path)) << c.path;
        EXPECT_EQ(c.directory, FileActionHelper::IsDirectory(c.path)) << c.path;
        EXPECT_EQ(c.empty, FileActionHelper::IsEmptyDirectory(c.path)) << c.path;
        EXPECT_EQ(c.visible, FileActionHelper::IsVisibleDirectory(c.path)) << c.path;
        EXPECT_EQ(c.hasSubdirectory, FileActionHelper::HasSubdirectory(c.path)) << c.path;
    }
}

TEST(FileQueries, HiddenByDotOrByTheFoldersList) {
    TempDir dir;
    const std::string shown = dir.write("shown.txt", "");
    const std::string other = dir.write("other.txt", "");
    const std::string dotted = dir.write(".dotted", "");
    EXPECT_FALSE(FileActionHelper::IsHidden(shown));
    EXPECT_TRUE(FileActionHelper::IsHidden(dotted));
    EXPECT_FALSE(FileActionHelper::IsHidden(dir.file("missing")));
    // A missing path can neither be hidden nor be set hidden.
    EXPECT_FALSE(FileActionHelper::SetHidden(dir.file("missing")));

    // A list whose last line lacks its line break keeps its names apart.
    dir.write(".hidden", "earlier");
    // The second call must not list the name again. The list ends up as "earlier\nshown.txt\n", so
    // a line break is put in before the new name and one after it.
    EXPECT_TRUE(FileActionHelper::SetHidden(shown));
    EXPECT_TRUE(FileActionHelper::SetHidden(shown));
    // A folder path with a trailing separator that does not exist is refused.
    EXPECT_FALSE(FileActionHelper::SetHidden(dir.file("sub/")));
    EXPECT_TRUE(FileActionHelper::IsHidden(shown));
    EXPECT_FALSE(FileActionHelper::IsHidden(other));
    EXPECT_EQ("earlier\nshown.txt\n", readFile(dir.file(".hidden")));

    fs::create_directory(dir.file("folder"));
    // An existing folder given with a trailing slash can be hidden, and the query without the
    // slash then finds it.
    EXPECT_TRUE(FileActionHelper::SetHidden(dir.file("folder/")));
    EXPECT_TRUE(FileActionHelper::IsHidden(dir.file("folder")));
}

// Runs as an ordinary user (root passes every access check).
TEST(FileQueries, AccessChecks) {
    if (!ZK::Test::isChild()) {
        TempDir dir;
        dir.write("readable.txt", "r");
        // Mode 0 leaves closed.txt unreadable even to its owner; 0555 lets no entry be created in
        // "readonly".
        fs::permissions(dir.write("closed.txt", "c"), fs::perms(0));
        fs::create_directory(dir.file("open"));
        fs::permissions(dir.file("open"), fs::perms(0777));
        fs::create_directory(dir.file("readonly"));
        fs::permissions(dir.file("readonly"), fs::perms(0555));
        ASSERT_EQ(0, ZK::Test::runInChild({{"ZK_TEST_FOLDER", dir.path()}}, true));
        return;
    }
    const std::string folder = getenv("ZK_TEST_FOLDER");
    EXPECT_TRUE(FileActionHelper::CanRead(folder + "/readable.txt"));
    EXPECT_FALSE(FileActionHelper::CanRead(folder + "/closed.txt"));
    EXPECT_FALSE(FileActionHelper::CanRead(folder + "/missing.txt"));
    // Neither "not" nor "yet" exists, yet the path counts as writable under the 0777 folder and
    // not under the 0555 one.
    EXPECT_TRUE(FileActionHelper::CanWriteToPath(folder + "/open/not/yet/there.txt"));
    EXPECT_FALSE(FileActionHelper::CanWriteToPath(folder + "/readonly/not/yet/there.txt"));
    EXPECT_FALSE(FileActionHelper::CanWriteToPath(folder + "/closed.txt"));
}

TEST(FileQueries, SizesTimesAndSignature) {
    TempDir dir;
    const std::string file = dir.write("f.bin", std::string(1234, 'x'));
    // A fixed modification time lets the time getters and the signature be compared exactly.
    fs::last_write_time(file, 1600000000);
    fs::create_directory(dir.file("folder"));

    EXPECT_EQ(1234u, FileActionHelper::GetFileSize(file));
    // Folders and missing paths report size 0 instead of failing.
    EXPECT_EQ(0u, FileActionHelper::GetFileSize(dir.file("folder")));
    EXPECT_EQ(0u, FileActionHelper::GetFileSize(dir.file("missing")));
    // 1234 bytes is shown as "1.2 kB", with one decimal.
    EXPECT_EQ("1.2 kB", FileActionHelper::GetHumanFileSize(file));
    EXPECT_EQ(1600000000, FileActionHelper::GetModificationTime(file));
    EXPECT_EQ(1600000000, FileActionHelper::GetLastWriteTime(file));

    std::uint64_t size = 0;
    std::int64_t modified = 0;
    // The signature joins modification time, file name and size with ":##:", and the two
    // out-pointers receive the same size and time.
    EXPECT_EQ("1600000000:##:f.bin:##:1234", FileActionHelper::GetFileSignature(file, &size, &modified));
    EXPECT_EQ(1234u, size);
    EXPECT_EQ(1600000000, modified);
    EXPECT_EQ("", FileActionHelper::GetFileSignature(""));

    // For a missing file both getters return the current time, so each result is bracketed between
    // two time() readings.
    const std::int64_t before = std::time(nullptr);
    const std::int64_t missingModified = FileActionHelper::GetModificationTime(dir.file("missing"));
    const std::int64_t missingWritten = FileActionHelper::GetLastWriteTime(dir.file("missing"));
    const std::int64_t after = std::time(nullptr);
    EXPECT_TRUE(before <= missingModified && missingModified <= after);
    EXPECT_TRUE(before <= missingWritten && missingWritten <= after);

    const std::string newer = dir.write("newer.bin", "n");
    // newer.bin is written now, long after the fixed time given to f.bin.
    EXPECT_TRUE(FileActionHelper::IsOlderThan(file, newer));
    EXPECT_FALSE(FileActionHelper::IsOlderThan(newer, file));
    EXPECT_FALSE(FileActionHelper::IsOlderThan(file, dir.file("missing")));
    // The recorder is made just before the missing-source call, so only that call's conditions are
    // collected: false plus the DoesPathExist( source ) precondition.
    ZK::Test::AssertRecorder recorder;
    EXPECT_FALSE(FileActionHelper::IsOlderThan(dir.file("missing"), file));
    EXPECT_EQ(std::vector<std::string>{"ZK::FileActionHelper::DoesPathExist( source )"},
              recorder.conditions());
}

TEST(FileQueries, DiskSpace) {
    TempDir dir;
    const std::string file = dir.write("f.txt", "x");
    // Both start at 1 so the failing call below is seen to reset them to 0.
    std::uint64_t capacity = 1, available = 1;
    EXPECT_TRUE(FileActionHelper::GetDiskSpace(dir.path(), capacity, available));
    EXPECT_GT(available, 0u);
    EXPECT_GE(capacity, available);
    EXPECT_FALSE(FileActionHelper::GetDiskSpace(dir.file("missing"), capacity, available));
    EXPECT_EQ(0u, capacity);
    EXPECT_EQ(0u, available);

    // A file or a new name is measured on its folder's volume.
    EXPECT_TRUE(FileActionHelper::HasFreeSpace(file, 1));
    EXPECT_TRUE(FileActionHelper::HasFreeSpace(dir.file("new.txt"), 1));
    // No volume has UINT64_MAX free bytes, so this must be false.
    EXPECT_FALSE(FileActionHelper::HasFreeSpace(dir.path(), UINT64_MAX));
    // When even the folder of the new name is missing, HasFreeSpace throws instead of returning
    // false.
    EXPECT_THROW(FileActionHelper::HasFreeSpace(dir.file("missing/new.txt"), 1), fs::filesystem_error);
}

TEST(FileQueries, CurrentUserNameIsTheEffectiveUsers) {
    // `id -un` prints the effective user's name, which is the reference; fgets keeps its newline.
    FILE* id = ::popen("id -un", "r");
    ASSERT_NE(nullptr, id);
    char line[256] = {};
    ASSERT_NE(nullptr, std::fgets(line, sizeof line, id));
    ::pclose(id);
    std::string expected = line;
    // Trims trailing newlines; for "alice\n" find_last_not_of gives 4, so erase starts at 5.
    expected.erase(expected.find_last_not_of("\n") + 1);

    std::string name;
    EXPECT_TRUE(FileActionHelper::GetCurrentUserName(name));
    EXPECT_EQ(expected, name);
}

TEST(FileQueries, OpenStreams) {
    TempDir dir;
    std::ofstream out;
    ASSERT_TRUE(FileActionHelper::OpenOutputFile(out, dir.file("s.txt")));
    out << "streamed";
    out.close();
    std::ifstream in;
    ASSERT_TRUE(FileActionHelper::OpenInputFile(in, dir.file("s.txt")));
    std::string text;
    in >> text;
    EXPECT_EQ("streamed", text);
    std::ifstream missing;
    EXPECT_FALSE(FileActionHelper::OpenInputFile(missing, dir.file("missing")));
    std::ofstream nowhere;
    // Opening for output does not create missing folders.
    EXPECT_FALSE(FileActionHelper::OpenOutputFile(nowhere, dir.file("no/folder/s.txt")));
}

} // namespace
