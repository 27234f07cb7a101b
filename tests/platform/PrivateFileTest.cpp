// Files only this user may read: what is trusted on reading, and what a
// write leaves behind.
#include <ZKFramework/Platform/PrivateFile.h>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using ZK::Test::TempDir;

struct Untrusted {
    const char* what;
    std::function<void(const TempDir& folder, const std::string& path)> make;
};

// Each case builds one untrusted kind of file at path in a fresh folder. readPrivateFile must
// refuse it with a reason and leave text empty, so nothing partly read reaches the caller.
TEST(PrivateFile, ReadsOnlyAFileThatNobodyElseMayReadOrChange) {
    const std::vector<Untrusted> cases = {
        {"readable by the group",
         [](const TempDir& folder, const std::string& path) {
             folder.write("state", "secret");
             ::chmod(path.c_str(), 0640);
         }},
        {"writable by others",
         [](const TempDir& folder, const std::string& path) {
             folder.write("state", "secret");
             ::chmod(path.c_str(), 0602);
         }},
        {"a symbolic link to a private file",
         [](const TempDir& folder, const std::string& path) {
             ::chmod(folder.write("target", "secret").c_str(), 0600);
             // The link's target is itself 0600, yet the link at the path is still refused.
             ASSERT_EQ(0, ::symlink(folder.file("target").c_str(), path.c_str()));
         }},
        {"a folder",
         [](const TempDir&, const std::string& path) {
             ::mkdir(path.c_str(), 0700);
         }},
        {"larger than a state file",
         [](const TempDir& folder, const std::string& path) {
             // 5000 bytes is more than the reader accepts for a state file, even at mode 0600.
             folder.write("state", std::string(5000, 'x'));
             ::chmod(path.c_str(), 0600);
         }},
    };
    for (const Untrusted& untrusted : cases) {
        SCOPED_TRACE(untrusted.what);
        TempDir folder;
        const std::string path = folder.file("state");
        untrusted.make(folder, path);
        std::string text, reason;
        EXPECT_FALSE(ZK::Platform::readPrivateFile(path, text, reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_TRUE(text.empty());
    }
}

// A missing file returns false with an empty reason. Callers tell "nothing there yet" from a
// refusal by whether reason is empty.
TEST(PrivateFile, AMissingFileIsNoError) {
    TempDir folder;
    std::string text, reason;
    EXPECT_FALSE(ZK::Platform::readPrivateFile(folder.file("state"), text, reason));
    EXPECT_EQ("", reason);
}

TEST(PrivateFile, WriteMakesThePrivateFolderAndReplacesTheFileWhole) {
    TempDir folder;
    // Neither a nor b exists yet. The write must create both levels.
    const std::string path = folder.file("a/b/state");
    std::string text, reason;
    ASSERT_TRUE(ZK::Platform::writePrivateFile(path, "first", reason)) << reason;
    ASSERT_TRUE(ZK::Platform::writePrivateFile(path, "second", reason)) << reason;
    ASSERT_TRUE(ZK::Platform::readPrivateFile(path, text, reason)) << reason;
    EXPECT_EQ("second", text);
    struct stat status;
    ASSERT_EQ(0, ::stat(path.c_str(), &status));
    // The file ends up at 0600 and its folder at 0700, checked on the permission bits only.
    EXPECT_EQ(0600u, status.st_mode & 07777);
    ASSERT_EQ(0, ::stat(folder.file("a/b").c_str(), &status));
    EXPECT_EQ(0700u, status.st_mode & 07777);
    // Nothing of the temporary files is left beside it.
    std::vector<std::string> names;
    // After two writes the folder holds only the final file.
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("a/b")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"state"}, names);
}

} // namespace
