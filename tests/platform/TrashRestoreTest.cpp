// Restoring from the user's trash: items GIO trashed, and records written
// by hand where the test needs their dates, escapes or faults.
#include "support/TempDir.h"
#include "volumes/PrivateMountNamespace.h"
#include <ZKFramework/Platform/Desktop.h>
#include <ZKFramework/Platform/TrashRestore.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace fs = boost::filesystem;
using ZK::Platform::restoreFromTrash;
using ZK::Platform::TrashRestore;
using ZK::Test::readFile;
using ZK::Test::TempDir;

namespace {

// Tests share one home and one trash for the whole suite. Each test removes whatever it planted
// that a restore did not take back, so later tests do not match those records.
class TrashRestoreTest : public ::testing::Test {
protected:
    // GLib reads the data folder once per process: one trash for the suite.
    static void SetUpTestSuite() {
        _home = std::make_unique<TempDir>();
        // Overwrites any existing value, so the trash always lives inside this temporary home.
        setenv("XDG_DATA_HOME", _home->file("data").c_str(), 1);
    }
    static void TearDownTestSuite() { _home.reset(); }

    static std::string trash(const std::string& relative) { return _home->file("data/Trash/" + relative); }
    // A trashed item and its record, as the trash keeps them.
    static void plant(const std::string& trashName, const std::string& content, const std::string& record) {
        _home->write("data/Trash/files/" + trashName, content);
        _home->write("data/Trash/info/" + trashName + ".trashinfo", record);
    }
    // The path goes in as given, so callers pass it already percent-escaped.
    static std::string record(const std::string& escapedPath, const std::string& date) {
        return "[Trash Info]\nPath=" + escapedPath + "\nDeletionDate=" + date + "\n";
    }

    TempDir _dir;
    std::string _reason;
    static std::unique_ptr<TempDir> _home;
};

std::unique_ptr<TempDir> TrashRestoreTest::_home;

TEST_F(TrashRestoreTest, PutsBackWhatWasTrashedAndDropsItsRecord) {
    const std::string file = _dir.write("docs/note one.txt", "keep me");
    _dir.write("docs/album/a.jpg", "a");
    ASSERT_TRUE(ZK::Platform::moveToTrash(file));
    ASSERT_TRUE(ZK::Platform::moveToTrash(_dir.file("docs/album")));
    ASSERT_FALSE(fs::exists(file));

    // An empty record name means "the newest matching record". A whole folder comes back the same
    // way as a file.
    EXPECT_EQ(TrashRestore::Restored, restoreFromTrash(file, "", _reason)) << _reason;
    EXPECT_EQ("keep me", readFile(file));
    EXPECT_EQ(TrashRestore::Restored, restoreFromTrash(_dir.file("docs/album"), "", _reason)) << _reason;
    EXPECT_EQ("a", readFile(_dir.file("docs/album/a.jpg")));
    EXPECT_FALSE(fs::exists(trash("info/note one.txt.trashinfo")));
    EXPECT_FALSE(fs::exists(trash("files/note one.txt")));

    EXPECT_EQ(TrashRestore::NotInTrash, restoreFromTrash(file + ".gone", "", _reason));
    // The reason names only the last path component.
    EXPECT_EQ("note one.txt.gone is not in the trash", _reason);
}

TEST_F(TrashRestoreTest, TheNewestRecordOfThePathWins) {
    const std::string path = _dir.file("report 100%.txt");
    // A space escapes to %20 and a percent sign to %25. All three records name the same path.
    const std::string escaped = _dir.file("report%20100%25.txt");
    plant("report 100%.txt", "old", record(escaped, "2026-01-01T10:00:00"));
    plant("report 100%.2.txt", "newest", record(escaped, "2026-03-01T09:00:00"));
    plant("report 100%.3.txt", "middle", record(escaped, "2026-02-01T10:00:00"));
    // Restores in date order, newest first: 03-01, then 02-01, then 01-01. The file is removed
    // after each restore, so the next one does not hit NameTaken.
    for (const char* expected : {"newest", "middle", "old"}) {
        ASSERT_EQ(TrashRestore::Restored, restoreFromTrash(path, "", _reason)) << _reason;
        EXPECT_EQ(expected, readFile(path));
        fs::remove(path);
    }
    EXPECT_EQ(TrashRestore::NotInTrash, restoreFromTrash(path, "", _reason));
}

TEST_F(TrashRestoreTest, RecordsDatedInTheFutureOrNotAtAllAndRelativeHomePathsLose) {
    const std::string path = _dir.file("dated.txt");
    // The 9999 date is in the future, "yesterday" does not parse, and "dated.txt" is relative in
    // the home trash. All three are passed over, so only the record dated 2026-01-01 counts.
    plant("dated.txt", "planted", record(path, "9999-01-01T00:00:00"));
    plant("dated.2.txt", "undated", record(path, "yesterday"));
    plant("dated.3.txt", "relative", record("dated.txt", "2026-06-01T00:00:00"));
    plant("dated.4.txt", "real", record(path, "2026-01-01T10:00:00"));
    ASSERT_EQ(TrashRestore::Restored, restoreFromTrash(path, "", _reason)) << _reason;
    EXPECT_EQ("real", readFile(path));
    fs::remove(path);
    // The three skipped records are still there, yet nothing more is found for the path.
    EXPECT_EQ(TrashRestore::NotInTrash, restoreFromTrash(path, "", _reason));
    for (const char* name : {"dated.txt", "dated.2.txt", "dated.3.txt"}) {
        fs::remove(trash("files/") + name);
        fs::remove(trash("info/") + name + ".trashinfo");
    }
}

TEST_F(TrashRestoreTest, TheRecordTrashingMadeComesBackByItsName) {
    const std::string path = _dir.write("twice.txt", "first");
    ASSERT_TRUE(ZK::Platform::moveToTrash(path));
    // Returns the record's trash name. The second trashing of the same name gets the ".2" suffix.
    const std::string first = ZK::Platform::newestTrashRecord(path);
    _dir.write("twice.txt", "second");
    ASSERT_TRUE(ZK::Platform::moveToTrash(path));
    const std::string second = ZK::Platform::newestTrashRecord(path);
    EXPECT_EQ("twice.txt", first);
    EXPECT_EQ("twice.2.txt", second);
    // Within one second: the later record is still the newest.
    ASSERT_EQ(TrashRestore::Restored, restoreFromTrash(path, "", _reason)) << _reason;
    EXPECT_EQ("second", readFile(path));
    fs::remove(path);
    // That record was just used by the restore above, so asking for it by name finds nothing.
    EXPECT_EQ(TrashRestore::NotInTrash, restoreFromTrash(path, second, _reason));
    ASSERT_EQ(TrashRestore::Restored, restoreFromTrash(path, first, _reason)) << _reason;
    EXPECT_EQ("first", readFile(path));
    // With both records used, no record names the path and the result is empty.
    EXPECT_EQ("", ZK::Platform::newestTrashRecord(path));
}

TEST_F(TrashRestoreTest, NeverReplacesAnItemThatHasTheNameNow) {
    const std::string path = _dir.write("taken.txt", "new");
    plant("taken.txt", "trashed", record(path, "2026-01-01T10:00:00"));
    // The trashed copy is not restored over the existing file, and its item and record stay in the
    // trash untouched.
    EXPECT_EQ(TrashRestore::NameTaken, restoreFromTrash(path, "", _reason));
    EXPECT_EQ("An item named taken.txt is there now", _reason);
    EXPECT_EQ("new", readFile(path));
    EXPECT_EQ("trashed", readFile(trash("files/taken.txt")));
    EXPECT_TRUE(fs::exists(trash("info/taken.txt.trashinfo")));
    fs::remove(trash("files/taken.txt"));
    fs::remove(trash("info/taken.txt.trashinfo"));
}

TEST_F(TrashRestoreTest, AGoneFolderIsNotMadeAgain) {
    const std::string path = _dir.file("gone/item.txt");
    plant("item.txt", "i", record(path, "2026-01-01T10:00:00"));
    // The record's parent folder is missing. The restore fails and the folder is not created.
    EXPECT_EQ(TrashRestore::Failed, restoreFromTrash(path, "", _reason));
    EXPECT_EQ("The folder " + _dir.file("gone") + " is gone", _reason);
    EXPECT_FALSE(fs::exists(_dir.file("gone")));
    fs::remove(trash("files/item.txt"));
    fs::remove(trash("info/item.txt.trashinfo"));
}

TEST_F(TrashRestoreTest, RecordsThatAreNoneAreLeftAlone) {
    const std::string path = _dir.file("x.txt");
    struct {
        const char* name;
        std::string record;
    } faulty[] = {
        {"nogroup", "Path=" + path + "\nDeletionDate=2026-01-01T10:00:00\n"},
        {"othergroup", "[Desktop Entry]\nPath=" + path + "\n"},
        {"badescape", record(path + "%G1", "2026-01-01T10:00:00")},
        {"nul", record(path + "%00", "2026-01-01T10:00:00")},
    };
    for (const auto& entry : faulty)
        plant(entry.name, "f", entry.record);
    // A record that is a link, to a record that would match.
    const std::string elsewhere = _dir.write("elsewhere.trashinfo", record(path, "2026-01-01T10:00:00"));
    _home->write("data/Trash/files/linked", "l");
    // The record is a symbolic link to a file elsewhere whose content would match the path. It is
    // still not used.
    fs::create_symlink(elsewhere, trash("info/linked.trashinfo"));

    EXPECT_EQ(TrashRestore::NotInTrash, restoreFromTrash(path, "", _reason));
    // Looking up the literal text "%G1" does not match the record with the bad escape either.
    EXPECT_EQ(TrashRestore::NotInTrash, restoreFromTrash(path + "%G1", "", _reason));
    EXPECT_FALSE(fs::exists(path));
    for (const auto& entry : faulty)
        EXPECT_TRUE(fs::exists(trash("files/") + entry.name)) << entry.name;
}

// An item of another file system goes to the trash at its top, whose
// records name it relative to that top.
TEST_F(TrashRestoreTest, ItemsOfAnotherFileSystemComeBackFromItsOwnTrash) {
    // Runs the test in its own mount namespace, so the loop mount below is not seen outside it.
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    // Skips the test where an ext4 loop mount cannot be made, instead of failing it.
    const std::string unavailable = ZK::Test::loopMountUnavailableReason("ext4");
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    const std::string top = _dir.file("volume"), image = _dir.file("volume.img");
    fs::create_directory(top);
    // Makes an 8 MB ext4 image and mounts it at top, so the file sits on a different file system
    // from the home trash.
    ASSERT_EQ(0, ZK::Test::runCommand("truncate -s 8M '" + image + "' && mkfs.ext4 -q '" + image +
                                      "' && mount -o loop '" + image + "' '" + top + "'"));
    const std::string file = _dir.write("volume/docs/on volume.txt", "far");
    ASSERT_TRUE(ZK::Platform::moveToTrash(file));
    // The volume's own trash is .Trash-<effective uid> at its top. Its record's Path is relative
    // to top, with the space escaped.
    const std::string own = top + "/.Trash-" + std::to_string(::geteuid());
    const std::string info = readFile(own + "/info/on volume.txt.trashinfo");
    EXPECT_NE(std::string::npos, info.find("\nPath=docs/on%20volume.txt\n")) << info;

    EXPECT_EQ(TrashRestore::Restored, restoreFromTrash(file, "", _reason)) << _reason;
    EXPECT_EQ("far", readFile(file));
    // Restoring takes the record out of the volume's trash, not the home trash.
    EXPECT_FALSE(fs::exists(own + "/info/on volume.txt.trashinfo"));
    ZK::Test::runCommand("umount '" + top + "'");
}

} // namespace
