/*
 * Tests the volume event monitor against a fixture environment whose mount table is a file in a
 * temporary folder, so rewriting that file with replaceTable stands in for mounting and
 * unmounting. The fixture starts from the root and data mounts, gives the devices labels and the
 * stick space figures, and a RecordingVolumeListener collects the events that the monitor delivers
 * from its own thread. Each test waits for a given number of events and then takes them, so the
 * next check sees only what came after. The tests cover the announcements on start, table changes,
 * stop and restart, listener removal, a stop from inside a listener, usage counts, and a table
 * that cannot be read or watched.
 */
#include "VolumeTestSupport.h"
#include "support/AssertRecorder.h"
#include "support/TempDir.h"
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Volumes/VolumeEventMonitor.h>

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>

using ZK::VolumeEventMonitor;
using ZK::VolumeInfo;
using ZK::Test::FixtureVolumeEnvironment;
using ZK::Test::RecordingVolumeListener;
using ZK::Test::VolumeEvent;
using Paths = std::vector<std::string>;

namespace {

// Lines use the /proc/self/mountinfo layout: mount ID, parent ID, major:minor, root, mount point,
// options, "-", type and source. The start announces only "/" and Data from kSystem plus kData, so
// the proc mount is left out.
const char* const kSystem = "21 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                            "22 21 0:20 / /proc rw,relatime - proc proc rw\n";
const char* const kData = "30 21 8:17 / /media/me/Data rw,relatime - ext4 /dev/sdb1 rw\n";
const char* const kStick = "31 21 8:33 / /media/me/KEY rw,relatime - vfat /dev/sdc1 rw\n";
// When this tmpfs line is added together with kStick, only the stick produces an event, so tmpfs
// is not treated as a volume.
const char* const kTmp = "24 21 0:22 / /tmp rw - tmpfs tmpfs rw\n";

class VolumeMonitor : public ::testing::Test {
protected:
    // table is declared before environment, so the mountinfo file is written before the
    // environment that reads it is built. monitor is declared after both and is built from
    // environment.
    VolumeMonitor() : table(folder.write("mountinfo", std::string(kSystem) + kData)), environment(table) {
        environment.devices["/dev/sda1"].label = "System";
        environment.devices["/dev/sdb1"].label = "Data";
        environment.devices["/dev/sdc1"].label = "KEY";
        environment.devices["/dev/sdc1"].removable = true;
        // Only the stick has space figures; the unmount test expects these figures to still be
        // carried by the volume that leaves.
        environment.space["/media/me/KEY"] = {4000000000ULL, 1000ULL};
    }

    // Starts the monitor and takes the announcement of the volumes present.
    void startAndTakeAnnouncements(size_t count) {
        // The listener is added before start so that the announcements made at start reach it.
        monitor.addListener(&listener);
        ASSERT_TRUE(monitor.start());
        ASSERT_TRUE(listener.waitForEvents(count));
        // takeEvents empties the record, so each later wait counts only new events, and the size
        // check rules out any extra announcement.
        const std::vector<VolumeEvent> announced = listener.takeEvents();
        ASSERT_EQ(announced.size(), count);
    }

    ZK::Test::TempDir folder;
    std::string table;
    FixtureVolumeEnvironment environment;
    VolumeEventMonitor monitor{environment};
    RecordingVolumeListener listener;
};

TEST_F(VolumeMonitor, StartAnnouncesEachAttachedVolumeOnceAndFilesItUnderItsOwnKey) {
    monitor.addListener(&listener);
    // If the second add were kept, the start would record each volume twice and the list of mount
    // paths below would not be exactly "/" and Data.
    monitor.addListener(&listener); // held once
    ASSERT_TRUE(monitor.start());
    // A second start while the monitor is running is refused.
    EXPECT_FALSE(monitor.start());
    ASSERT_TRUE(listener.waitForEvents(2));
    const std::vector<VolumeEvent> events = listener.events();
    EXPECT_EQ(ZK::Test::mountPathsOf(events, true), (Paths{"/", "/media/me/Data"}));
    EXPECT_EQ(events[1].volume.getLabel(), "Data");
    const std::vector<VolumeInfo> known = monitor.getKnownVolumes();
    ASSERT_EQ(known.size(), 2u);
    Paths keys;
    for (const VolumeInfo& volume : known)
        keys.push_back(volume.getVolumeKey());
    // The key is the major:minor field of the mount line joined to the mount point, so "8:17" on
    // "/media/me/Data" gives "8:17 on /media/me/Data".
    EXPECT_EQ(keys, (Paths{"8:1 on /", "8:17 on /media/me/Data"}));

    Paths listed;
    // listAttachedVolumes reads the table itself, fills the paths and returns their count,
    // whatever the listeners have heard.
    EXPECT_EQ(monitor.listAttachedVolumes(listed), 2u);
    EXPECT_EQ(listed, (Paths{"/", "/media/me/Data"}));
}

TEST_F(VolumeMonitor, TableChangesBecomeMountAndUnmountNotifications) {
    startAndTakeAnnouncements(2);

    environment.replaceTable(std::string(kSystem) + kData + kTmp + kStick);
    ASSERT_TRUE(listener.waitForEvents(1));
    std::vector<VolumeEvent> events = listener.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].mounted);
    EXPECT_EQ(events[0].volume.getMountPath(), "/media/me/KEY");
    EXPECT_TRUE(events[0].volume.isRemovable());

    // The stick and the data disk leave, and the stick comes back elsewhere.
    environment.replaceTable(std::string(kSystem) +
                             "32 21 8:33 / /media/me/KEY1 rw,relatime - vfat /dev/sdc1 rw\n");
    // The stick now has a new mount ID and mount point, and because the key includes the mount
    // point this counts as one unmount and one new mount. Together with Data leaving, that makes
    // three events.
    ASSERT_TRUE(listener.waitForEvents(3));
    events = listener.takeEvents();
    EXPECT_EQ(ZK::Test::mountPathsOf(events, false), (Paths{"/media/me/Data", "/media/me/KEY"}));
    EXPECT_EQ(ZK::Test::mountPathsOf(events, true), (Paths{"/media/me/KEY1"}));
    // An unmount tells which volume left: the description known from its mount.
    const VolumeInfo& gone = events[1].volume;
    // events[1] is the stick's unmount only because the unmounts come in table order, Data then
    // KEY, ahead of the new mount.
    EXPECT_FALSE(events[1].mounted);
    EXPECT_EQ(gone.getLabel(), "KEY");
    // A vfat mount is reported as code 3, the code that VolumeInfo uses for "fat".
    EXPECT_EQ(gone.getFsType(), 3);
    EXPECT_TRUE(gone.isRemovable());
    std::uint64_t capacity = 0, available = 0;
    gone.getSpace(capacity, available);
    EXPECT_EQ(capacity, 4000000000ULL);

    Paths known;
    for (const VolumeInfo& volume : monitor.getKnownVolumes())
        known.push_back(volume.getMountPath());
    EXPECT_EQ(known, (Paths{"/", "/media/me/KEY1"}));
}

TEST_F(VolumeMonitor, StopJoinsAndSilencesAndAStartAfterStopAnnouncesAgain) {
    startAndTakeAnnouncements(2);
    // After stop the known volumes are cleared, so the next start has nothing to diff against and
    // announces everything again.
    EXPECT_TRUE(monitor.stop());
    EXPECT_TRUE(monitor.getKnownVolumes().empty());

    // A change the stopped monitor would have seen reaches no listener; the
    // next table change after a new start proves the first was never handled.
    environment.replaceTable(std::string(kSystem) + kData + kStick);
    ASSERT_TRUE(monitor.start());
    // All three volumes come as mounts, including the stick that was added while the monitor was
    // stopped.
    ASSERT_TRUE(listener.waitForEvents(3));
    EXPECT_EQ(ZK::Test::mountPathsOf(listener.takeEvents(), true),
              (Paths{"/", "/media/me/Data", "/media/me/KEY"}));
    EXPECT_TRUE(monitor.stop());
    // Stopping a monitor that is already stopped still returns true.
    EXPECT_TRUE(monitor.stop());
    environment.replaceTable(kSystem);
    // No event in 200 ms shows that the stopped monitor no longer reports table changes.
    EXPECT_FALSE(listener.waitForEvents(1, std::chrono::milliseconds(200)));
}

TEST_F(VolumeMonitor, RemovedListenerHearsNothingMore) {
    RecordingVolumeListener other;
    // other is added before the fixture helper, which adds listener, so both hear the two
    // announcements at start.
    monitor.addListener(&other);
    startAndTakeAnnouncements(2);
    ASSERT_TRUE(other.waitForEvents(2));
    monitor.removeListener(&other);
    environment.replaceTable(std::string(kSystem) + kData + kStick);
    ASSERT_TRUE(listener.waitForEvents(1));
    // listener's event shows that the change was delivered, while other still has only its two
    // announcements.
    EXPECT_EQ(other.events().size(), 2u);
}

TEST_F(VolumeMonitor, StopFromAListenerIsRefusedInsteadOfJoiningItsOwnThread) {
    struct StoppingListener : RecordingVolumeListener {
        VolumeEventMonitor* monitor = nullptr;
        // The flag starts as true, so reading false afterwards proves that the inner stop was
        // called and refused.
        bool stopped = true;
        void onVolumeMounted(const ZK::VolumeMountedNotification& notification) override {
            // The call runs on the monitor's own thread; joining that thread from itself cannot
            // finish, so stop returns false here instead.
            stopped = monitor->stop();
            RecordingVolumeListener::onVolumeMounted(notification);
        }
    } stopping;
    stopping.monitor = &monitor;
    // Records the assertion conditions raised while this object is alive; the refused stop must
    // add at least one.
    ZK::Test::AssertRecorder asserts;
    monitor.addListener(&stopping);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(stopping.waitForEvents(2));
    EXPECT_TRUE(monitor.stop());
    EXPECT_FALSE(stopping.stopped);
    EXPECT_FALSE(asserts.conditions().empty());
}

TEST_F(VolumeMonitor, UsageCountsNeverGoBelowZeroAndAreClearedByStop) {
    VolumeInfo stick;
    stick.setMountPath("/media/me/KEY");
    EXPECT_EQ(monitor.getUsageCount(stick), 0);
    EXPECT_EQ(monitor.addUsageCount(stick, 1), 1);
    // The count is clamped at zero: 1 plus -5 gives 0, not -4, and adding 2 then gives 2.
    EXPECT_EQ(monitor.addUsageCount(stick, -5), 0);
    EXPECT_EQ(monitor.addUsageCount(stick, 2), 2);
    EXPECT_EQ(monitor.getUsageCount(stick), 2);
    monitor.stop();
    // stop clears the usage counts along with the known volumes.
    EXPECT_EQ(monitor.getUsageCount(stick), 0);
}

TEST_F(VolumeMonitor, UnreadableTableIsLoggedAndTheMonitorRecovers) {
    std::ostringstream log;
    ZK::Mutex logLock;
    ZK::LoggingComponent* component = ZK::Logger::getInstance().getComponent("VolumeEventMonitor");
    // Sends the component's log to a local stream guarded by logLock, so the warning can be read
    // below.
    component->setOutput(&log, &logLock);
    // Deleting the table file makes every read fail until replaceTable writes it again.
    std::remove(table.c_str());
    // The entry "stale" shows that a failed listing empties the output instead of leaving old
    // paths in it.
    Paths listed{"stale"};
    EXPECT_EQ(monitor.listAttachedVolumes(listed), 0u);
    EXPECT_TRUE(listed.empty());
    // Whether or not the monitor's first reading still finds no table, the
    // table that appears later is announced.
    monitor.addListener(&listener);
    ASSERT_TRUE(monitor.start());
    environment.replaceTable(std::string(kSystem) + kData);
    ASSERT_TRUE(listener.waitForEvents(2));
    monitor.stop();
    // Sends the component back to the console before the local stream and lock go out of scope.
    ZK::Logger::getInstance().routeToConsole("VolumeEventMonitor");
    {
        // The lock is held because the monitor's thread wrote to the stream under it.
        ZK::Mutex::ScopedLock lock(logLock);
        EXPECT_NE(log.str().find("[WRN] VolumeEventMonitor: Failed to list attached volumes: "),
                  std::string::npos)
            << log.str();
    }
    EXPECT_EQ(ZK::Test::mountPathsOf(listener.events(), true), (Paths{"/", "/media/me/Data"}));
}

TEST(VolumeMonitorStart, ATableThatCannotBeWatchedFailsTheStart) {
    // The table's folder does not exist, so the table cannot be watched and start fails; stop on a
    // monitor that never started still returns true.
    FixtureVolumeEnvironment missing("/nonexistent/folder/mountinfo");
    VolumeEventMonitor monitor(missing);
    EXPECT_FALSE(monitor.start());
    EXPECT_TRUE(monitor.stop());
}

} // namespace
