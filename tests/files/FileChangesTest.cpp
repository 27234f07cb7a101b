/*
 * Tests FileActionHelper's changes to the file system: creating folders, copying, renaming,
 * moving, replacing and removing paths. Each test checks both the return value and what is left on
 * disk afterwards. Every test works in its own TempDir. Table-driven tests share one folder across
 * their cases, so later cases see what earlier ones made. One test reruns itself in a child
 * process through runInChild, and the cross-file-system move skips itself unless /dev/shm is on
 * another device.
 */
#include "support/TempDir.h"
#include <ZKFramework/Files/FileActionHelper.h>

#include "ChildTest.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = boost::filesystem;
using ZK::FileActionHelper;
using ZK::Test::readFile;
using ZK::Test::TempDir;

namespace {

TEST(FileChanges, CreateDirectories) {
    TempDir dir;
    dir.write("file", "x");
    // The cases run in order on one folder. The first makes "a/b/c", so the third, repeating it
    // without recursion, finds it already there and still counts as created with kCreateOk. "a/d/"
    // succeeds without recursion because "a" exists. "x/y" fails because "x" does not exist and
    // recursion is off.
    const struct {
        std::string path;
        bool recursive;
        bool created;
        int error;
    } cases[] = {
        {dir.file("a/b/c"), true, true, FileActionHelper::kCreateOk},
        {dir.file("x/y"), false, false, FileActionHelper::kCreateFailed},
        {dir.file("a/b/c"), false, true, FileActionHelper::kCreateOk},
        {dir.file("a/d/"), false, true, FileActionHelper::kCreateOk},
        // A file in the way is no folder.
        {dir.file("file"), true, false, FileActionHelper::kCreateFailed},
        {dir.file("file/sub"), true, false, FileActionHelper::kCreateFailed},
        {dir.file(std::string(300, 'n')), true, false, FileActionHelper::kCreateNameTooLong},
    };
    for (const auto& c : cases) {
        // Preset to -1, so the check shows that the call writes the error code on success too, not
        // only on failure.
        int error = -1;
        EXPECT_EQ(c.created, FileActionHelper::CreateDirectories(c.path, c.recursive, &error)) << c.path;
        EXPECT_EQ(c.error, error) << c.path;
        // The error_code overload makes a missing path read as false instead of throwing.
        boost::system::error_code ignored;
        EXPECT_EQ(c.created, fs::is_directory(c.path, ignored)) << c.path;
    }
}

TEST(FileChanges, CreateDirectoriesReportsAccessDenied) {
    // The parent makes the folder and reruns this test in a child process, which takes the branch
    // below. Here only the child's exit status of 0 is asserted.
    if (!ZK::Test::isChild()) {
        TempDir dir;
        fs::create_directory(dir.file("closed"));
        // With 0555 the folder can be entered and listed, but nothing can be created inside it.
        fs::permissions(dir.file("closed"), fs::perms(0555));
        ASSERT_EQ(0, ZK::Test::runInChild({{"ZK_TEST_FOLDER", dir.path()}}, true));
        return;
    }
    int error = -1;
    // Two levels below the closed folder: creating the first one already fails, and the error
    // reported is access denied.
    EXPECT_FALSE(FileActionHelper::CreateDirectories(std::string(getenv("ZK_TEST_FOLDER")) + "/closed/a/b",
                                                     true, &error));
    EXPECT_EQ(FileActionHelper::kCreateAccessDenied, error);
}

TEST(FileChanges, CopyFileTo) {
    TempDir dir;
    const std::string source = dir.write("source.txt", "new content");
    const std::string other = dir.write("other.txt", "old content");

    // Refused without overwrite: both files stay as they were.
    EXPECT_FALSE(FileActionHelper::CopyFileTo(source, other, false));
    EXPECT_EQ("new content", readFile(source));
    EXPECT_EQ("old content", readFile(other));

    // The missing folders "deep/er" are made by the copy itself.
    EXPECT_TRUE(FileActionHelper::CopyFileTo(source, dir.file("deep/er/copy.txt"), false));
    EXPECT_EQ("new content", readFile(dir.file("deep/er/copy.txt")));

    EXPECT_TRUE(FileActionHelper::CopyFileTo(source, other, true));
    EXPECT_EQ("new content", readFile(other));

    EXPECT_FALSE(FileActionHelper::CopyFileTo(dir.file("missing"), dir.file("never"), true));
    EXPECT_FALSE(fs::exists(dir.file("never")));
    std::vector<std::string> entries;
    FileActionHelper::ListDirectory(dir.path(), entries);
    // Three entries: source.txt, other.txt and the folder "deep".
    EXPECT_EQ(3u, entries.size()) << "no side file left behind";
}

// A copy that fails after writing part of the new content (the file-size
// limit stops it) leaves the old target whole and no side file behind.
TEST(FileChanges, CopyFileToOverwriteFailingPartWayKeepsTheOldTarget) {
    TempDir dir;
    // 1 << 20 is 1048576 bytes, far above the 64 KiB limit set below, so the write stops part way.
    const std::string source = dir.write("big.bin", std::string(1 << 20, 'n'));
    const std::string target = dir.write("target.bin", "precious");

    // SIGXFSZ is ignored, so a write past RLIMIT_FSIZE fails with an error instead of killing the
    // test process.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    const bool copied = FileActionHelper::CopyFileTo(source, target, true);
    // The saved limit is restored straight after the call, before any check that could end the
    // test early.
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &saved));
    std::signal(SIGXFSZ, SIG_DFL);

    EXPECT_FALSE(copied);
    EXPECT_EQ("precious", readFile(target));
    std::vector<std::string> entries;
    FileActionHelper::ListDirectory(dir.path(), entries);
    // Only big.bin and target.bin remain.
    EXPECT_EQ(2u, entries.size());
}

TEST(FileChanges, RenamePath) {
    // Each case gets a fresh TempDir, and every file holds its own name as content. After a
    // rename, the target therefore holds the source's name.
    const struct {
        const char* name;
        std::vector<const char*> existing;
        const char* source;
        const char* target;
        bool overwrite;
        bool renamed;
    } cases[] = {
        {"plain rename", {"a.txt"}, "a.txt", "b.txt", false, true},
        {"case-only change", {"Report.txt"}, "Report.txt", "report.txt", false, true},
        // On a case-sensitive file system these are two files: not a case change.
        {"other file differing in case",
         {"Report.txt", "report.txt"},
         "Report.txt",
         "report.txt",
         false,
         false},
        {"conflict", {"a.txt", "b.txt"}, "a.txt", "b.txt", false, false},
        {"overwrite", {"a.txt", "b.txt"}, "a.txt", "b.txt", true, true},
        {"missing source", {"b.txt"}, "a.txt", "b.txt", true, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const char* name : c.existing)
            dir.write(name, name);
        EXPECT_EQ(c.renamed,
                  FileActionHelper::RenamePath(dir.file(c.source), dir.file(c.target), c.overwrite))
            << c.name;
        if (c.renamed) {
            EXPECT_EQ(c.source, readFile(dir.file(c.target))) << c.name;
            EXPECT_FALSE(fs::exists(dir.file(c.source))) << c.name;
        } else {
            for (const char* name : c.existing)
                EXPECT_EQ(name, readFile(dir.file(name))) << c.name;
        }
    }
}

TEST(FileChanges, MoveFileTo) {
    TempDir dir;
    const std::string source = dir.write("a.txt", "a");
    dir.write("taken.txt", "taken");
    // Without overwrite an existing target is refused. The next call creates "sub" on the way.
    EXPECT_FALSE(FileActionHelper::MoveFileTo(source, dir.file("taken.txt"), false));
    EXPECT_EQ("taken", readFile(dir.file("taken.txt")));
    EXPECT_TRUE(FileActionHelper::MoveFileTo(source, dir.file("sub/moved.txt"), false));
    EXPECT_EQ("a", readFile(dir.file("sub/moved.txt")));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_TRUE(FileActionHelper::MoveFileTo(dir.file("sub/moved.txt"), dir.file("taken.txt"), true));
    EXPECT_EQ("a", readFile(dir.file("taken.txt")));
    EXPECT_FALSE(FileActionHelper::MoveFileTo(dir.file("missing"), dir.file("x"), true));
}

// /dev/shm is a file system of its own: the move copies, then deletes.
TEST(FileChanges, MoveFileToAnotherFileSystem) {
    TempDir dir;
    struct stat here, there;
    // Equal st_dev means the same file system, where a move would be a plain rename.
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // boost's unique_path puts a random hex digit in place of each '%'.
    const std::string target = "/dev/shm/" + fs::unique_path("zk-move-%%%%-%%%%").string();
    EXPECT_TRUE(FileActionHelper::MoveFileTo(dir.write("a.txt", "across"), target, false));
    EXPECT_EQ("across", readFile(target));
    EXPECT_FALSE(fs::exists(dir.file("a.txt")));
    // The target lies outside the TempDir, so it is removed by hand.
    fs::remove(target);
}

TEST(FileChanges, ReplaceFileSafely) {
    TempDir dir;
    // The source is used up by the replace, so the next line writes new.txt again.
    EXPECT_TRUE(FileActionHelper::ReplaceFileSafely(dir.write("new.txt", "one"), dir.file("target.txt")));
    EXPECT_EQ("one", readFile(dir.file("target.txt")));
    EXPECT_TRUE(FileActionHelper::ReplaceFileSafely(dir.write("new.txt", "two"), dir.file("target.txt")));
    EXPECT_EQ("two", readFile(dir.file("target.txt")));
    // A source that cannot move leaves the old target in its place.
    EXPECT_FALSE(FileActionHelper::ReplaceFileSafely(dir.file("missing.txt"), dir.file("target.txt")));
    EXPECT_EQ("two", readFile(dir.file("target.txt")));
    std::vector<std::string> entries;
    FileActionHelper::ListDirectory(dir.path(), entries);
    // Only target.txt remains: both new.txt files were consumed, and no backup copy stays.
    EXPECT_EQ(std::vector<std::string>{dir.file("target.txt")}, entries) << "no backup left behind";
}

TEST(FileChanges, RemovePathAndDeleteRecursively) {
    TempDir dir;
    dir.write("tree/a/b.txt", "b");
    dir.write("tree/c.txt", "c");
    // A missing path counts as removed. A non-empty folder is refused by RemovePath but goes with
    // DeleteRecursively, which in turn reports false for a path already gone.
    EXPECT_TRUE(FileActionHelper::RemovePath(dir.file("missing")));
    EXPECT_FALSE(FileActionHelper::RemovePath(dir.file("tree")));
    EXPECT_TRUE(FileActionHelper::RemovePath(dir.file("tree/c.txt")));
    EXPECT_FALSE(fs::exists(dir.file("tree/c.txt")));
    EXPECT_TRUE(FileActionHelper::DeleteRecursively(dir.file("tree")));
    EXPECT_FALSE(fs::exists(dir.file("tree")));
    EXPECT_FALSE(FileActionHelper::DeleteRecursively(dir.file("tree")));
}

} // namespace
