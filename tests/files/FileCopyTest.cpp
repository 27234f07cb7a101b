// Copies keep what they copy and take nothing they are handed: the source is
// opened once as a regular file, the copy is built in a new file of an
// unpredictable name and takes its place whole.

#include "support/TempDir.h"
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Platform/FileCopy.h>

#include "ChildTest.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using ZK::FileActionHelper;
using ZK::Platform::ChunkedCopy;
using ZK::Platform::CopySource;
using ZK::Platform::SideFile;
using ZK::Test::readFile;
using ZK::Test::TempDir;

namespace {

// Keeps the set-id and sticky bits (07777) but drops the file type bits.
unsigned modeOf(const std::string& path) {
    struct stat facts;
    EXPECT_EQ(0, ::stat(path.c_str(), &facts)) << path;
    return facts.st_mode & 07777;
}

// ListDirectory gives full paths. Sorting makes comparisons against expected vectors independent
// of listing order.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> entries;
    FileActionHelper::ListDirectory(folder, entries);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A second file system for moves that must copy: /dev/shm, when it is one.
std::string otherFileSystemFolder(const TempDir& dir) {
    // An empty string means no separate /dev/shm, and callers then leave out their
    // cross-file-system part. The folder made there is outside any TempDir, so callers remove_all
    // it.
    struct stat here, there;
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev)
        return std::string();
    const std::string folder = "/dev/shm/" + fs::unique_path("zk-copy-%%%%-%%%%").string();
    fs::create_directory(folder);
    return folder;
}

TEST(FileCopy, CopiesKeepThePermissionBits) {
    TempDir dir;
    const std::string other = otherFileSystemFolder(dir);
    // Under umask 022 a file made by a plain create would lose group and other write. The 0777
    // case shows the copy's bits are set from the source regardless of the mask.
    const mode_t savedMask = ::umask(022);
    const struct {
        unsigned mode;
        unsigned copied;
    } cases[] = {{0600, 0600},
                 {0640, 0640},
                 {0755, 0755},
                 {0444, 0444},
                 {0777, 0777},
                 // The copy belongs to whoever copies: no set-id, no sticky bit.
                 {04755, 0755},
                 {02750, 0750},
                 {01777, 0777}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string source = dir.write("source", "secret");
        ASSERT_EQ(0, ::chmod(source.c_str(), c.mode));
        EXPECT_TRUE(FileActionHelper::CopyFileTo(source, dir.file("new"), false));
        EXPECT_EQ(c.copied, modeOf(dir.file("new")));
        // Over an existing target, the copy's bits replace the old file's.
        ::chmod(dir.file("new").c_str(), 0666);
        EXPECT_TRUE(FileActionHelper::CopyFileTo(source, dir.file("new"), true));
        EXPECT_EQ(c.copied, modeOf(dir.file("new")));
        EXPECT_EQ("secret", readFile(dir.file("new")));
        if (!other.empty()) {
            // A move across file systems copies, so the bits are checked on that path too.
            EXPECT_TRUE(FileActionHelper::MoveFileTo(dir.file("new"), other + "/moved", true));
            EXPECT_EQ(c.copied, modeOf(other + "/moved"));
        }
        // Both files go, so the next case's write and chmod start from new files.
        fs::remove(source);
        fs::remove(dir.file("new"));
    }
    ::umask(savedMask);
    if (!other.empty())
        fs::remove_all(other);
}

TEST(FileCopy, ALongTargetNameCopies) {
    TempDir dir;
    const std::string source = dir.write("source", "content");
    // 250 + 4 = 254 characters, one short of the 255-byte name limit of common Linux file systems.
    // This leaves no room for a side file named by lengthening the target's name.
    const std::string longName = dir.file(std::string(250, 'n') + ".txt");
    EXPECT_TRUE(FileActionHelper::CopyFileTo(source, longName, false));
    EXPECT_TRUE(FileActionHelper::CopyFileTo(source, longName, true));
    EXPECT_EQ("content", readFile(longName));
    const std::string other = otherFileSystemFolder(dir);
    if (!other.empty()) {
        // Exactly 255 characters, the longest name such a file system takes.
        const std::string movedName = other + "/" + std::string(255, 'm');
        EXPECT_TRUE(FileActionHelper::MoveFileTo(longName, movedName, false));
        EXPECT_EQ("content", readFile(movedName));
        fs::remove_all(other);
    }
    EXPECT_EQ((std::vector<std::string>{source}), entriesOf(dir.path())) << "no side file left behind";
}

// Whatever is at the source's path instead of a regular file fails the copy
// at once, without reading through it or waiting on it.
TEST(FileCopy, ASourceThatIsNoRegularFileIsRefusedAtOnce) {
    TempDir dir;
    const std::string regular = dir.write("regular", "x");
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0666));
    ASSERT_EQ(0, ::symlink(regular.c_str(), dir.file("link").c_str()));
    ASSERT_EQ(0, ::symlink("/dev/zero", dir.file("zero").c_str()));
    fs::create_directory(dir.file("folder"));
    const struct {
        const char* name;
        ZK::Platform::UntrustedFileStatus status;
    } cases[] = {
        {"fifo", ZK::Platform::UntrustedFileStatus::NotRegularFile},
        {"link", ZK::Platform::UntrustedFileStatus::NotRegularFile},
        {"zero", ZK::Platform::UntrustedFileStatus::NotRegularFile},
        {"folder", ZK::Platform::UntrustedFileStatus::NotRegularFile},
        {"missing", ZK::Platform::UntrustedFileStatus::Absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // CopySource opens the path when constructed; status() tells why it did not open.
        const CopySource source(dir.file(c.name));
        EXPECT_FALSE(source.isOpen());
        EXPECT_EQ(c.status, source.status());
        EXPECT_FALSE(FileActionHelper::CopyFileTo(dir.file(c.name), dir.file("copy"), true));
        EXPECT_FALSE(fs::exists(dir.file("copy")));
    }
    // The five entries are regular, fifo, link, zero and folder: no "copy" and no side file.
    EXPECT_EQ(5u, entriesOf(dir.path()).size()) << "no side file left behind";
}

// What is copied is what was opened, whatever is at the path afterwards.
TEST(FileCopy, TheCopyReadsTheFileItOpened) {
    TempDir dir;
    const std::string path = dir.write("source", "the checked file");
    const CopySource source(path);
    ASSERT_TRUE(source.isOpen());
    // 16 is the length of "the checked file".
    EXPECT_EQ(16u, source.size());
    // Swapped for a FIFO, then for another file.
    fs::remove(path);
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0666));
    fs::remove(path);
    dir.write("source", "a swapped-in file");
    // The side file is made for the target "copy". copyIntoSideFile fills it from the open source,
    // and placeAt moves it to the target's name.
    SideFile side(dir.file("copy"));
    ASSERT_TRUE(ZK::Platform::copyIntoSideFile(source, side));
    ASSERT_TRUE(side.placeAt(dir.file("copy"), false));
    EXPECT_EQ("the checked file", readFile(dir.file("copy")));
}

TEST(FileCopy, SideFilesHaveUnpredictableNamesOfFixedLength) {
    TempDir dir;
    // A 255-character target name, yet the side files still get names of 42 characters.
    const std::string target = dir.file(std::string(255, 't'));
    SideFile first(target);
    SideFile second(target);
    ASSERT_TRUE(first.isOpen());
    ASSERT_TRUE(second.isOpen());
    EXPECT_NE(first.path(), second.path());
    for (const SideFile* side : {&first, &second}) {
        EXPECT_EQ(dir.path(), fs::path(side->path()).parent_path().string());
        const std::string name = fs::path(side->path()).filename().string();
        // Every side file name has the same length and starts with ".zkt_", whatever the target's
        // name.
        EXPECT_EQ(42u, name.size()) << name;
        EXPECT_EQ(0u, name.find(".zkt_")) << name;
        // Side files start as 0600; the source's bits are applied later by complete().
        EXPECT_EQ(0600u, modeOf(side->path()));
    }
    std::string kept;
    {
        SideFile dropped(target);
        SideFile keeper(target);
        kept = keeper.path();
        keeper.keep();
    }
    const std::vector<std::string> left = entriesOf(dir.path());
    // Three files: first and second, still alive, plus the kept one.
    EXPECT_EQ(3u, left.size()) << "a side file that goes is removed, unless kept";
    EXPECT_TRUE(std::find(left.begin(), left.end(), kept) != left.end());
}

// A target that appears between the look and the rename stays.
TEST(FileCopy, WithoutOverwriteATargetMadeMeanwhileIsNeverReplaced) {
    TempDir dir;
    const std::string target = dir.file("target");
    const CopySource source(dir.write("source", "copy"));
    SideFile side(target);
    ASSERT_TRUE(ZK::Platform::copyIntoSideFile(source, side));
    // The target appears after the copy but before placeAt, as another process could make it.
    dir.write("target", "made meanwhile");
    EXPECT_FALSE(side.placeAt(target, false));
    EXPECT_EQ("made meanwhile", readFile(target));
    // A refused placeAt leaves the side file as it was, so the later placeAt with overwrite can
    // still succeed.
    EXPECT_TRUE(fs::exists(side.path())) << "the copy stays until the side file goes";
    EXPECT_TRUE(side.placeAt(target, true));
    EXPECT_EQ("copy", readFile(target));

    // renameFile returns an errno value: 0 on success, EEXIST when overwrite is off and the target
    // exists, and ENOENT for a missing source.
    const std::string a = dir.write("a", "a");
    const std::string b = dir.write("b", "b");
    EXPECT_EQ(EEXIST, ZK::Platform::renameFile(a, b, false));
    EXPECT_EQ("b", readFile(b));
    EXPECT_EQ(ENOENT, ZK::Platform::renameFile(dir.file("missing"), dir.file("c"), false));
    EXPECT_EQ(0, ZK::Platform::renameFile(a, dir.file("c"), false));
    EXPECT_EQ(0, ZK::Platform::renameFile(dir.file("c"), b, true));
    EXPECT_EQ("a", readFile(b));
}

// Runs of zeros stay holes, also at the end, and the size is the source's.
TEST(FileCopy, HolesStayHoles) {
    TempDir dir;
    const std::string source = dir.file("sparse");
    {
        // One byte at 3 MiB, then extended to 8 MiB, so everything but that byte is a hole.
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(1, ::pwrite(fd, "x", 1, 3 << 20));
        ASSERT_EQ(0, ::ftruncate(fd, 8 << 20));
        ::close(fd);
    }
    const CopySource from(source);
    SideFile side(dir.file("copy"));
    // With 1 MiB chunks, 8 MiB gives 8 Copied steps and then Finished. Holes count toward both the
    // chunks and bytesCopied.
    ChunkedCopy copy(from.descriptor(), side.descriptor(), 1 << 20);
    int chunks = 0;
    ChunkedCopy::Step step;
    while ((step = copy.next()) == ChunkedCopy::Step::Copied)
        ++chunks;
    EXPECT_EQ(ChunkedCopy::Step::Finished, step);
    EXPECT_EQ(8, chunks);
    EXPECT_EQ(8u << 20, copy.bytesCopied());
    // Using ChunkedCopy directly skips copyIntoSideFile, so complete() is called here with the
    // source's bits before placing.
    ASSERT_TRUE(side.complete(from.permissions()));
    ASSERT_TRUE(side.placeAt(dir.file("copy"), false));
    struct stat facts;
    ASSERT_EQ(0, ::stat(dir.file("copy").c_str(), &facts));
    EXPECT_EQ(8 << 20, facts.st_size);
    // st_blocks counts 512-byte units. Under 2 MiB allocated for an 8 MiB file means the zero runs
    // were not written as data.
    EXPECT_LT(facts.st_blocks * 512, 2 << 20) << "the runs of zeros were written out";
    const std::string copied = readFile(dir.file("copy"));
    EXPECT_EQ('x', copied[3 << 20]);
    // Everything after the 'x' is zero, including the tail added by ftruncate.
    EXPECT_EQ(std::string::npos, copied.find_first_not_of('\0', (3 << 20) + 1));
}

// Across file systems with overwrite: the old target goes only once the copy
// is whole and the source gone. Runs as an ordinary user, who may not remove
// the source.
TEST(FileCopy, MoveAcrossFileSystemsKeepsTheTargetWhileTheSourceStays) {
    if (!ZK::Test::isChild()) {
        TempDir dir;
        const std::string other = otherFileSystemFolder(dir);
        if (other.empty())
            GTEST_SKIP() << "no second file system at /dev/shm";
        // The source lies in "fixed", which the child cannot write, so it cannot remove the
        // source. The other folder is 0777, so the child can create the target there.
        dir.write("fixed/source", "new");
        ::chmod(dir.file("fixed").c_str(), 0755);
        ::chmod(dir.file("fixed/source").c_str(), 0644);
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(other.c_str(), 0777);
        const int status =
            ZK::Test::runInChild({{"ZK_TEST_FOLDER", dir.path()}, {"ZK_TEST_OTHER", other}}, true);
        // The folder on /dev/shm is removed before the status is asserted, so a failing child does
        // not leave it behind.
        fs::remove_all(other);
        ASSERT_EQ(0, status);
        return;
    }
    const std::string folder = std::getenv("ZK_TEST_FOLDER");
    const std::string other = std::getenv("ZK_TEST_OTHER");
    const std::string target = other + "/target";
    { std::ofstream(target) << "old"; }
    // The copy may be whole, but the source cannot be removed, so the move fails and the old
    // target stays.
    EXPECT_FALSE(FileActionHelper::MoveFileTo(folder + "/fixed/source", target, true));
    EXPECT_EQ("old", readFile(target));
    EXPECT_EQ("new", readFile(folder + "/fixed/source"));
    EXPECT_EQ((std::vector<std::string>{target}), entriesOf(other)) << "the side file is gone";

    // A source that may go: the target is replaced.
    TempDir mine;
    const std::string source = mine.write("source", "moved");
    EXPECT_TRUE(FileActionHelper::MoveFileTo(source, target, true));
    EXPECT_EQ("moved", readFile(target));
    EXPECT_FALSE(fs::exists(source));
}

// Every part of the path not yet on disk is checked: 255 characters fit, 256 do not, even below a
// folder "new" that does not exist yet. An existing file cannot have a child, a path longer than
// PATH_MAX fails, and so does an empty one.
TEST(FileCopy, FitsFileSystemChecksEveryNameStillToBeMade) {
    TempDir dir;
    dir.write("existing", "x");
    const struct {
        std::string path;
        bool fits;
    } cases[] = {
        {dir.file(std::string(255, 'n')), true},
        {dir.file(std::string(256, 'n')), false},
        {dir.file("new/" + std::string(255, 'n') + "/leaf"), true},
        {dir.file("new/" + std::string(256, 'n') + "/leaf"), false},
        {dir.file("new/deeper/" + std::string(256, 'n')), false},
        {dir.file("existing"), true},
        {dir.file("existing/below"), false},
        {"/" + std::string(PATH_MAX, 'p'), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fits, FileActionHelper::FitsFileSystem(c.path)) << c.path.substr(0, 80);
}

} // namespace
