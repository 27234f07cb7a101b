/*
 * Checks the mount table reader against a hand-written mountinfo file and against this process's
 * own table, and checks the sysfs block folder lookup against the kernel's /sys/dev/block links.
 * The first test writes lines of known shape into a temporary folder and compares each field it
 * reads. The second reads live tables, so what it walks through depends on the machine it runs on.
 */
#include "support/TempDir.h"
#include <ZKFramework/Platform/BlockDevice.h>
#include <ZKFramework/Platform/MountTable.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>

using ZK::Platform::MountEntry;

TEST(MountTable, LinesAreReadAsTheKernelWritesThemAndOthersArePassedOver) {
    ZK::Test::TempDir folder;
    const std::string table = folder.write(
        "mountinfo",
        // Escaped space, backslash and tab; optional fields before the "-".
        "50 21 8:1 /a\\040b /mnt/x\\134y\\011z rw,relatime shared:3 master:4 - ext4 /dev/sd\\040a1 "
        "rw,errors=remount-ro\n"
        // An empty source; read-only for the mount point only.
        "53 21 0:99 / /mnt/d ro - tmpfs  rw\n"
        "garbage line here\n"
        "\n"
        // No type after the "-".
        "55 21 8:4 / /mnt/f rw -\n"
        // Read-only for the whole file system; the last line has no line break.
        "56 21 8:5 / /mnt/g rw - fuse.sshfs me@host:/x ro,user_id=0");
    std::vector<MountEntry> entries;
    std::string error;
    ASSERT_TRUE(ZK::Platform::readMountTable(table, entries, error)) << error;
    // Of the six lines, only three give entries: the garbage line, the empty line and the line
    // with nothing after "-" are passed over, so entries 0, 1 and 2 come from ids 50, 53 and 56.
    ASSERT_EQ(3u, entries.size());

    EXPECT_EQ(50, entries[0].id);
    EXPECT_EQ(8u, entries[0].major);
    EXPECT_EQ(1u, entries[0].minor);
    // The octal escapes are undone: "\\040" is a space, so "/a\\040b" reads back as "/a b", and
    // below "\\134" gives a backslash and "\\011" a tab.
    EXPECT_EQ("/a b", entries[0].root);
    EXPECT_EQ("/mnt/x\\y\tz", entries[0].target);
    EXPECT_EQ("ext4", entries[0].fsType);
    EXPECT_EQ("/dev/sd a1", entries[0].source);
    EXPECT_EQ("rw,errors=remount-ro", entries[0].fsOptions);
    // Neither the mount's options (rw) nor the file system's options carry ro, so it is writable.
    EXPECT_FALSE(entries[0].readOnly);

    EXPECT_EQ("/mnt/d", entries[1].target);
    // The two spaces after "tmpfs" leave an empty source field between them.
    EXPECT_EQ("", entries[1].source);
    EXPECT_EQ("rw", entries[1].fsOptions);
    // Here only the mount's own options say ro while the file system's say rw; either side alone
    // makes the entry read-only, as entry 2 shows the other way round.
    EXPECT_TRUE(entries[1].readOnly);

    EXPECT_EQ("fuse.sshfs", entries[2].fsType);
    EXPECT_EQ("me@host:/x", entries[2].source);
    EXPECT_TRUE(entries[2].readOnly);

    // A missing file fails, and the error names the path it could not read.
    EXPECT_FALSE(ZK::Platform::readMountTable(folder.file("missing"), entries, error));
    EXPECT_NE(std::string::npos, error.find("cannot read " + folder.file("missing"))) << error;
}

TEST(MountTable, ThisProcessesTableHoldsItsRootAndSysfsNamesEachBlockDevice) {
    std::vector<MountEntry> entries;
    std::string error;
    ASSERT_TRUE(ZK::Platform::readMountTable(ZK::Platform::processMountInfoPath(), entries, error)) << error;
    // Whatever else is mounted, the entry holding "/" must be the one mounted at "/" itself.
    const MountEntry* root = ZK::Platform::findMountHolding(entries, "/");
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("/", root->target);

    // The folder found from the kernel's link for each block device is the
    // one the link leads to.
    EXPECT_EQ("", ZK::Platform::sysfsBlockFolder(0, 0));
    DIR* devices = ::opendir("/sys/dev/block");
    if (devices == nullptr)
        GTEST_SKIP() << "no /sys/dev/block here";
    while (const dirent* device = ::readdir(devices)) {
        unsigned major = 0, minor = 0;
        // Entries such as "." and ".." do not parse as two numbers and are skipped.
        if (std::sscanf(device->d_name, "%u:%u", &major, &minor) != 2)
            continue;
        const std::string link = std::string("/sys/dev/block/") + device->d_name;
        char resolved[PATH_MAX];
        ASSERT_NE(nullptr, ::realpath(link.c_str(), resolved)) << link;
        // realpath follows the link the way the kernel resolves it, and sysfsBlockFolder must give
        // that same absolute folder.
        EXPECT_EQ(resolved, ZK::Platform::sysfsBlockFolder(major, minor)) << link;
    }
    ::closedir(devices);
}
