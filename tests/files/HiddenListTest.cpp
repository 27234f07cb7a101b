// The ".hidden" list of a folder that anyone may write to: whatever another
// user plants there is answered at once, with bounded memory.

#include "support/TempDir.h"
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Files/HiddenList.h>

#include "ChildTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using ZK::FileActionHelper;
using ZK::HiddenList;
using ZK::Test::readFile;
using ZK::Test::TempDir;

namespace {

// A reader that waits (on a FIFO) or reads without end (/dev/zero) fails
// this generous bound instead of holding the test.
const std::chrono::seconds kAnswerBound(5);

// Gives a planted file to the user "nobody", as if that user had made it.
void giveToNobody(const std::string& path) {
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(0, ::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid)) << path;
}

// Runs the read on a thread of its own and waits at most kAnswerBound; a
// read that does not answer is left behind (the test has failed anyway).
template <typename Result, typename Read> bool answersInTime(Read read, Result& result) {
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    std::thread([promise, read] { promise->set_value(read()); }).detach();
    if (answer.wait_for(kAnswerBound) != std::future_status::ready)
        return false;
    result = answer.get();
    return true;
}

struct PlantedList {
    const char* what;
    // Plants ".hidden" in the folder.
    void (*plant)(const TempDir& dir);
    HiddenList::Status status;
    // SetHidden may add a name to it (a regular list that stays within the
    // size, or none yet).
    bool takesANewName;
};

const PlantedList kPlantedLists[] = {
    {"a FIFO", [](const TempDir& dir) { ASSERT_EQ(0, ::mkfifo(dir.file(".hidden").c_str(), 0666)); },
     HiddenList::Status::NotRegularFile, false},
    {"a symbolic link to /dev/zero",
     [](const TempDir& dir) { ASSERT_EQ(0, ::symlink("/dev/zero", dir.file(".hidden").c_str())); },
     HiddenList::Status::NotRegularFile, false},
    {"a symbolic link to a regular list",
     [](const TempDir& dir) {
         dir.write("elsewhere", "listed.txt\n");
         ASSERT_EQ(0, ::symlink(dir.file("elsewhere").c_str(), dir.file(".hidden").c_str()));
     },
     HiddenList::Status::NotRegularFile, false},
    {"a folder", [](const TempDir& dir) { ASSERT_EQ(0, ::mkdir(dir.file(".hidden").c_str(), 0777)); },
     HiddenList::Status::NotRegularFile, false},
    {"a list of 2 MiB",
     [](const TempDir& dir) { dir.write(".hidden", "listed.txt\n" + std::string(2 << 20, 'x')); },
     HiddenList::Status::TooLarge, false},
    {"a list of one byte more than allowed",
     [](const TempDir& dir) {
         dir.write(".hidden", "listed.txt\n" + std::string(HiddenList::kMaxBytes - 10, 'x'));
     },
     HiddenList::Status::TooLarge, false},
    {"a list of just the size allowed",
     [](const TempDir& dir) {
         dir.write(".hidden", "listed.txt\n" + std::string(HiddenList::kMaxBytes - 11, 'x'));
     },
     HiddenList::Status::Read, false},
    {"an ordinary list", [](const TempDir& dir) { dir.write(".hidden", "other.txt\nlisted.txt\nthird"); },
     HiddenList::Status::Read, true},
    {"no list", [](const TempDir&) {}, HiddenList::Status::Absent, true},
};

TEST(HiddenList, WhateverAnotherUserPlantsIsAnsweredAtOnce) {
    for (const PlantedList& planted : kPlantedLists) {
        SCOPED_TRACE(planted.what);
        TempDir dir;
        const std::string listed = dir.write("listed.txt", "");
        planted.plant(dir);
        if (::access(dir.file(".hidden").c_str(), F_OK) == 0 || errno != ENOENT)
            giveToNobody(dir.file(".hidden"));
        const bool readable = planted.status == HiddenList::Status::Read;

        std::shared_ptr<HiddenList> list;
        ASSERT_TRUE(answersInTime(
            [folder = dir.path()] { return std::make_shared<HiddenList>(HiddenList::ofFolder(folder)); },
            list))
            << "ofFolder did not answer";
        EXPECT_EQ(planted.status, list->status()) << list->describeStatus();
        EXPECT_EQ(readable, list->contains("listed.txt"));
        EXPECT_FALSE(list->contains("x"));

        bool hidden = false;
        ASSERT_TRUE(answersInTime([listed] { return FileActionHelper::IsHidden(listed); }, hidden))
            << "IsHidden did not answer";
        EXPECT_EQ(readable, hidden);

        bool added = false;
        const std::string other = dir.write("new.txt", "");
        ASSERT_TRUE(answersInTime([other] { return FileActionHelper::SetHidden(other); }, added))
            << "SetHidden did not answer";
        EXPECT_EQ(planted.takesANewName, added);
        EXPECT_EQ(planted.takesANewName, FileActionHelper::IsHidden(other));
    }
}

TEST(HiddenList, ReadOnceForEveryNameOfTheFolder) {
    TempDir dir;
    dir.write(".hidden", "b.txt\n\na.txt\nwith space\n");
    const HiddenList list = HiddenList::ofFolder(dir.path() + "/");
    EXPECT_EQ(HiddenList::Status::Read, list.status());
    EXPECT_STREQ("read", list.describeStatus());
    for (const char* name : {"a.txt", "b.txt", "with space"})
        EXPECT_TRUE(list.contains(name)) << name;
    for (const char* name : {"", "c.txt", "a.tx", "with"})
        EXPECT_FALSE(list.contains(name)) << name;
    // The list was read when asked for; a later change is not seen by it.
    dir.write(".hidden", "c.txt\n");
    EXPECT_FALSE(list.contains("c.txt"));
}

// A list the reader may not read (another user's, mode 0600) is ignored.
TEST(HiddenList, UnreadableListHidesNothing) {
    if (!ZK::Test::isChild()) {
        TempDir dir;
        dir.write("listed.txt", "");
        ::chmod(dir.write(".hidden", "listed.txt\n").c_str(), 0600);
        ASSERT_EQ(0, ZK::Test::runInChild({{"ZK_TEST_FOLDER", dir.path()}}, true));
        return;
    }
    const std::string folder = std::getenv("ZK_TEST_FOLDER");
    const HiddenList list = HiddenList::ofFolder(folder);
    EXPECT_EQ(HiddenList::Status::Unreadable, list.status());
    EXPECT_STREQ("unreadable", list.describeStatus());
    EXPECT_FALSE(list.contains("listed.txt"));
    EXPECT_FALSE(FileActionHelper::IsHidden(folder + "/listed.txt"));
}

// A line break would list the rest of the name as a name of its own.
TEST(HiddenList, SetHiddenRefusesANameWithALineBreak) {
    TempDir dir;
    const std::string tricky = dir.write("a\nvictim.txt", "");
    dir.write("victim.txt", "");
    EXPECT_FALSE(FileActionHelper::SetHidden(tricky));
    EXPECT_FALSE(FileActionHelper::SetHidden(dir.write(".dot\nvictim.txt", "")));
    EXPECT_FALSE(HiddenList::add(tricky, "a\nvictim.txt"));
    EXPECT_FALSE(FileActionHelper::IsHidden(dir.file("victim.txt")));
    EXPECT_FALSE(FileActionHelper::DoesPathExist(dir.file(".hidden")));
    EXPECT_TRUE(FileActionHelper::SetHidden(dir.file("victim.txt")));
    EXPECT_EQ("victim.txt\n", readFile(dir.file(".hidden")));
}

} // namespace
