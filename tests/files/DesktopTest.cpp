/*
 * Tests FileActionHelper's desktop actions on real files. ChildTest reruns a test's body in a
 * child process with HOME and the XDG folders pointed into a temporary directory. Each such test
 * has two halves: the parent prepares the files and checks the result after the child exits, while
 * the child (where isChild is true) calls FileActionHelper on the folder named by ZK_TEST_FOLDER.
 * Program starts are observed through files_argv_recorder, and revealing an item is also checked
 * against FakeFileManager on a private session bus.
 */
#include "support/TempDir.h"
#include <ZKFramework/Files/FileActionHelper.h>

#include "ChildTest.h"
#include "FakeFileManager.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>

namespace fs = boost::filesystem;
using ZK::FileActionHelper;
using ZK::Test::readFile;
using ZK::Test::TempDir;

namespace {

// The home trash is found through HOME and XDG_DATA_HOME, which GLib reads
// once per process: the trashing runs in a child with both set here.
TEST(Desktop, MoveToRecycleBinUsesTheUsersTrash) {
    if (!ZK::Test::isChild()) {
        TempDir home;
        const std::string document = home.write("docs/note one.txt", "keep me");
        home.write("docs/album/a.jpg", "a");
        // With XDG_DATA_HOME set to home/data, the trash is expected under data/Trash, with files/
        // and info/ beside each other.
        ASSERT_EQ(0, ZK::Test::runInChild({{"HOME", home.path()},
                                           {"XDG_DATA_HOME", home.file("data")},
                                           {"ZK_TEST_FOLDER", home.file("docs")}}));
        EXPECT_FALSE(fs::exists(document));
        EXPECT_FALSE(fs::exists(home.file("docs/album")));
        EXPECT_EQ("keep me", readFile(home.file("data/Trash/files/note one.txt")));
        EXPECT_EQ("a", readFile(home.file("data/Trash/files/album/a.jpg")));
        const std::string info = readFile(home.file("data/Trash/info/note one.txt.trashinfo"));
        EXPECT_EQ(0u, info.find("[Trash Info]\n")) << info;
        // The trashinfo Path line gives the original location with the space percent-encoded.
        EXPECT_NE(std::string::npos, info.find("\nPath=" + home.file("docs/note%20one.txt") + "\n")) << info;
        EXPECT_NE(std::string::npos, info.find("\nDeletionDate=")) << info;
        EXPECT_TRUE(fs::exists(home.file("data/Trash/info/album.trashinfo")));
        return;
    }
    const std::string folder = std::getenv("ZK_TEST_FOLDER");
    EXPECT_TRUE(FileActionHelper::MoveToRecycleBin(folder + "/note one.txt"));
    EXPECT_TRUE(FileActionHelper::MoveToRecycleBin(folder + "/album"));
    // A missing item cannot be trashed, so the call returns false.
    EXPECT_FALSE(FileActionHelper::MoveToRecycleBin(folder + "/missing.txt"));
}

TEST(Desktop, RunProgramPassesEachArgumentVerbatim) {
    const std::string program = ZK::Test::recorderProgram();
    // The program is run once by its absolute path and once by a path relative to the current
    // folder.
    for (const std::string& path : {program, fs::relative(program).string()}) {
        TempDir dir;
        // The recorder learns where to write from ZK_ARGV_RECORD in the environment it inherits,
        // so the variable is set only around the start.
        const std::string record = dir.file("argv");
        ::setenv("ZK_ARGV_RECORD", record.c_str(), 1);
        // Each argument must arrive as a single unchanged argument, whether it holds a space,
        // quotes, a semicolon, nothing at all, or a command substitution.
        const std::vector<std::string> arguments = {"a b", "\"q\"", "x;y", "",
                                                    "$(touch " + dir.file("pwned") + ")"};
        const bool started = FileActionHelper::RunProgram(path, arguments);
        ::unsetenv("ZK_ARGV_RECORD");
        ASSERT_TRUE(started) << path;
        ASSERT_TRUE(ZK::Test::waitForFile(record));
        const ZK::Test::Recording recording = ZK::Test::readRecording(record);
        EXPECT_EQ(arguments, recording.arguments);
        // In both cases the program is started in its own folder.
        EXPECT_EQ(fs::path(program).parent_path().string(), recording.folder) << path;
        // This file would exist only if a shell had run the substitution.
        EXPECT_FALSE(fs::exists(dir.file("pwned")));
    }
}

TEST(Desktop, RunProgramRefusesWhatCannotRun) {
    TempDir dir;
    const std::string text = dir.write("script.txt", "#!/bin/sh\n");
    EXPECT_FALSE(FileActionHelper::RunProgram(dir.file("missing"), {}));
    // A file written as plain text is refused, as are a missing path and an empty program name.
    EXPECT_FALSE(FileActionHelper::RunProgram(text, {}));
    EXPECT_FALSE(FileActionHelper::RunProgram("", {"x"}));
}

// A desktop whose default application for text and for folders is the
// recorder: opening a file hands it its path, and revealing an item with no
// file manager on the bus opens the item's folder.
ZK::Test::Environment recorderDesktop(const TempDir& dir) {
    // The %f in Exec hands the opened file's path to the recorder as one argument.
    dir.write("data/applications/zk-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + ZK::Test::recorderProgram() +
                  " %f\nMimeType=text/plain;inode/directory;\n");
    dir.write(
        "config/mimeapps.list",
        "[Default Applications]\ntext/plain=zk-recorder.desktop\ninode/directory=zk-recorder.desktop\n");
    // The session bus address names a socket that is never created, so no file manager answers and
    // revealing falls back to opening the folder.
    return {{"HOME", dir.path()},
            {"XDG_DATA_HOME", dir.file("data")},
            {"XDG_CONFIG_HOME", dir.file("config")},
            {"XDG_DATA_DIRS", "/usr/share"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus")},
            {"ZK_ARGV_RECORD", dir.file("argv")},
            {"ZK_TEST_FOLDER", dir.path()}};
}

// Runs the current test's child on the recorder desktop with a document in
// docs/, and gives the arguments the recorder was started with.
std::vector<std::string> argumentsOnRecorderDesktop(const TempDir& dir) {
    dir.write("docs/read me.txt", "hello");
    EXPECT_EQ(0, ZK::Test::runInChild(recorderDesktop(dir)));
    // The recorder may still be starting when the child exits, so the parent waits for its record.
    EXPECT_TRUE(ZK::Test::waitForFile(dir.file("argv")));
    return ZK::Test::readRecording(dir.file("argv")).arguments;
}

TEST(Desktop, OpenWithShellStartsTheDefaultApplication) {
    if (!ZK::Test::isChild()) {
        TempDir dir;
        EXPECT_EQ(std::vector<std::string>{dir.file("docs/read me.txt")}, argumentsOnRecorderDesktop(dir));
        return;
    }
    const std::string folder = std::getenv("ZK_TEST_FOLDER");
    EXPECT_FALSE(FileActionHelper::OpenWithShell(folder + "/docs/missing.txt"));
    EXPECT_TRUE(FileActionHelper::OpenWithShell(folder + "/docs/read me.txt"));
}

TEST(Desktop, RevealInFolderFallsBackToOpeningTheFolder) {
    if (!ZK::Test::isChild()) {
        TempDir dir;
        // Revealing the document opens its folder, docs, with no file name attached.
        EXPECT_EQ(std::vector<std::string>{dir.file("docs")}, argumentsOnRecorderDesktop(dir));
        return;
    }
    const std::string folder = std::getenv("ZK_TEST_FOLDER");
    EXPECT_FALSE(FileActionHelper::RevealInFolder(folder + "/docs/missing.txt"));
    EXPECT_TRUE(FileActionHelper::RevealInFolder(folder + "/docs/read me.txt"));
}

TEST(Desktop, RevealInFolderAsksTheFileManagerToShowTheItem) {
    if (!ZK::Test::isChild()) {
        TempDir dir;
        dir.write("docs/read me.txt", "hello");
        ASSERT_EQ(0,
                  ZK::Test::runInChild({{"ZK_TEST_FOLDER", dir.path()}}, false, {"dbus-run-session", "--"}));
        return;
    }
    ZK::Test::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.ready());
    const std::string folder = std::getenv("ZK_TEST_FOLDER");
    EXPECT_TRUE(FileActionHelper::RevealInFolder(folder + "/docs/read me.txt"));
    // The item arrives as a file URI with the space percent-encoded.
    EXPECT_EQ(std::vector<std::string>{"file://" + folder + "/docs/read%20me.txt"}, fileManager.shownItems());
}

} // namespace
