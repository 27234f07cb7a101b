// A FUSE mount whose daemon has stopped (SIGSTOP), as when a network server
// goes away: reading its space must neither hang the caller nor the volume
// monitor's stop. Inside a private mount namespace; needs root, /dev/fuse
// and bindfs (scripts/test-packages.txt); skipped with the reason otherwise.

#include "PrivateMountNamespace.h"
#include "VolumeTestSupport.h"
#include "support/TempDir.h"
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Platform/DiskSpace.h>
#include <ZKFramework/Platform/MountTable.h>
#include <ZKFramework/RefPtr.h>
#include <ZKFramework/Volumes/VolumeEventMonitor.h>
#include <ZKFramework/Volumes/VolumeQuery.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <utility>

using ZK::VolumeInfo;
using ZK::Platform::DiskSpace;
using ZK::Platform::DiskSpaceStatus;
using ZK::Test::runCommand;
using Clock = std::chrono::steady_clock;

namespace {

// Every call that meets the stuck mount returns within this (generous) bound.
const std::chrono::seconds kAnswerBound(5);

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The machine's mount table, with the bindfs mount presented as a volume on
// a block device (as a stuck network mount would be listed); its space
// comes from the real, deadline-bound reading.
class StuckVolumeEnvironment : public ZK::VolumeEnvironment {
public:
    explicit StuckVolumeEnvironment(std::string mountPoint) : _mountPoint(std::move(mountPoint)) {}

    bool readMountTable(std::vector<ZK::Platform::MountEntry>& table, std::string& error) const override {
        if (!ZK::Platform::readMountTable(ZK::Platform::processMountInfoPath(), table, error))
            return false;
        for (ZK::Platform::MountEntry& mount : table) {
            if (mount.target == _mountPoint) {
                mount.source = "/dev/zk-stuck";
                mount.fsType = "ext4";
            }
        }
        return true;
    }
    std::unique_ptr<ZK::Platform::MountTableWatch> watchMountTable(std::string& error) const override {
        return ZK::Platform::watchProcessMountTable(error);
    }
    ZK::Platform::BlockDeviceFacts readDeviceFacts(const ZK::Platform::MountEntry&) const override {
        return ZK::Platform::BlockDeviceFacts();
    }

private:
    std::string _mountPoint;
};

class StoppedFuseMount : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ZK::Test::insidePrivateMountNamespace())
            return;
        if (runCommand("command -v bindfs") != 0)
            GTEST_SKIP() << "bindfs is not installed (scripts/test-packages.txt)";
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no usable /dev/fuse";
        boost::filesystem::create_directory(folder.file("source"));
        boost::filesystem::create_directory(mountPoint);
        std::string output;
        ASSERT_EQ(0, runCommand("bindfs -f '" + folder.file("source") + "' '" + mountPoint +
                                    "' >/dev/null 2>&1 & echo $!",
                                &output));
        _daemon = std::stoi(output);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (runCommand("mountpoint -q '" + mountPoint + "'") != 0) {
            ASSERT_LT(Clock::now(), deadline) << "bindfs did not mount";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The daemon goes on and the mount goes, whatever the test left.
    void TearDown() override {
        if (_daemon <= 0)
            return;
        resumeDaemon();
        runCommand("umount '" + mountPoint + "' || umount -l '" + mountPoint + "'");
    }

    // Returns once every thread of the daemon has stopped: a request one of
    // them read while SIGSTOP was on its way would stay unanswered, and the
    // kernel lets nobody end a process waiting for such an answer.
    void stopDaemon() {
        ASSERT_EQ(0, runCommand("kill -STOP " + std::to_string(_daemon)));
        const std::string tasks = "/proc/" + std::to_string(_daemon) + "/task";
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (runCommand("! grep -qv '^[^)]*) [Tt] ' " + tasks + "/*/stat") != 0) {
            ASSERT_LT(Clock::now(), deadline) << "bindfs did not stop";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void resumeDaemon() { runCommand("kill -CONT " + std::to_string(_daemon)); }

    // Once the daemon answers again, the call left behind returns and the
    // mount is read afresh.
    void expectSpaceKnownAgain() {
        resumeDaemon();
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        DiskSpace space;
        while (ZK::Platform::readDiskSpace(mountPoint, space) != DiskSpaceStatus::Known) {
            ASSERT_LT(Clock::now(), deadline) << "the mount's space stayed unknown";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_GT(space.capacity, 0u);
    }

    ZK::Test::TempDir folder;
    const std::string mountPoint = folder.file("mounted");

private:
    int _daemon = 0;
};

TEST_F(StoppedFuseMount, DiskSpaceIsLeftUnknownInTimeAndOneCallWaitsOnTheMount) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    DiskSpace space;
    ASSERT_EQ(DiskSpaceStatus::Known, ZK::Platform::readDiskSpace(mountPoint, space));

    stopDaemon();
    auto start = Clock::now();
    EXPECT_EQ(DiskSpaceStatus::TimedOut, ZK::Platform::readDiskSpace(mountPoint, space));
    EXPECT_LT(since(start), kAnswerBound);
    EXPECT_GE(since(start), ZK::Platform::kDiskSpaceDeadline);
    EXPECT_EQ(0u, space.capacity);
    EXPECT_EQ(ETIMEDOUT, space.error);

    // The mount is known to be stuck: every path under it answers at once.
    start = Clock::now();
    EXPECT_EQ(DiskSpaceStatus::StillStuck, ZK::Platform::readDiskSpace(mountPoint + "/below", space));
    std::uint64_t capacity = 1, available = 1;
    EXPECT_FALSE(ZK::FileActionHelper::GetDiskSpace(mountPoint, capacity, available));
    EXPECT_EQ(0u, capacity);
    EXPECT_LT(since(start), kAnswerBound);
    // Other mounts answer as ever.
    EXPECT_EQ(DiskSpaceStatus::Known, ZK::Platform::readDiskSpace(folder.path(), space));

    expectSpaceKnownAgain();
}

TEST_F(StoppedFuseMount, MountsReadTogetherGoOnPastOneThatDoesNotAnswer) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    stopDaemon();
    // The mounts the test's folder lies on, before, after and between the stuck one.
    std::vector<ZK::Platform::MountEntry> table;
    std::string error;
    ASSERT_TRUE(ZK::Platform::readMountTable(ZK::Platform::processMountInfoPath(), table, error)) << error;
    const ZK::Platform::MountEntry* folderMount = ZK::Platform::findMountHolding(table, folder.path());
    ASSERT_NE(nullptr, folderMount);
    const std::string healthy = folderMount->target;
    std::vector<DiskSpace> spaces;
    // The caller's own work, done while the readings are made: once a call,
    // also when no reading needs a thread.
    int meanwhileRuns = 0;
    const auto meanwhile = [&meanwhileRuns] {
        ++meanwhileRuns;
    };
    auto start = Clock::now();
    const std::vector<DiskSpaceStatus> statuses =
        ZK::Platform::readMountsDiskSpace({healthy, mountPoint, healthy, mountPoint, healthy}, spaces,
                                          ZK::Platform::kDiskSpaceDeadline, meanwhile);
    EXPECT_LT(since(start), kAnswerBound);
    const std::vector<DiskSpaceStatus> expected = {DiskSpaceStatus::Known, DiskSpaceStatus::TimedOut,
                                                   DiskSpaceStatus::Known, DiskSpaceStatus::StillStuck,
                                                   DiskSpaceStatus::Known};
    EXPECT_EQ(expected, statuses);
    ASSERT_EQ(5u, spaces.size());
    for (std::size_t i : {0u, 2u, 4u})
        EXPECT_GT(spaces[i].capacity, 0u) << "reading " << i;
    EXPECT_EQ(ETIMEDOUT, spaces[1].error);
    EXPECT_EQ(0u, spaces[3].capacity);
    EXPECT_EQ(1, meanwhileRuns);

    // While the call waits on the mount, the mount answers at once.
    start = Clock::now();
    EXPECT_EQ(
        std::vector<DiskSpaceStatus>{DiskSpaceStatus::StillStuck},
        ZK::Platform::readMountsDiskSpace({mountPoint}, spaces, ZK::Platform::kDiskSpaceDeadline, meanwhile));
    EXPECT_LT(since(start), std::chrono::milliseconds(500));
    EXPECT_EQ(2, meanwhileRuns);

    expectSpaceKnownAgain();
}

TEST_F(StoppedFuseMount, VolumeListingAndMonitorStopReturnWhileTheMountIsStuck) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const StuckVolumeEnvironment environment(mountPoint);
    stopDaemon();

    // A stop that comes while the monitor waits on the mount.
    {
        ZK::VolumeEventMonitor monitor(environment);
        ASSERT_TRUE(monitor.start());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = Clock::now();
        EXPECT_TRUE(monitor.stop());
        EXPECT_LT(since(start), kAnswerBound);
    }

    // The listing describes the stuck volume with its space unknown.
    auto start = Clock::now();
    std::vector<VolumeInfo> volumes;
    std::string error;
    ASSERT_TRUE(ZK::describeAttachedVolumes(environment, volumes, error)) << error;
    EXPECT_LT(since(start), kAnswerBound);
    bool listed = false;
    for (const VolumeInfo& volume : volumes) {
        if (volume.getMountPath() != mountPoint)
            continue;
        listed = true;
        EXPECT_FALSE(volume.isSpaceKnown());
        std::uint64_t capacity = 1, available = 1;
        volume.getSpace(capacity, available);
        EXPECT_EQ(0u, capacity);
        EXPECT_EQ(0u, available);
    }
    EXPECT_TRUE(listed);

    // The monitor announces it the same way and stops at once.
    {
        ZK::VolumeEventMonitor monitor(environment);
        ZK::Test::RecordingVolumeListener listener;
        std::vector<std::string> present;
        const size_t presentCount = monitor.listAttachedVolumes(present);
        monitor.addListener(&listener);
        start = Clock::now();
        ASSERT_TRUE(monitor.start());
        ASSERT_TRUE(listener.waitForEvents(presentCount, kAnswerBound));
        const std::vector<std::string> mounted = ZK::Test::mountPathsOf(listener.events(), true);
        EXPECT_NE(std::find(mounted.begin(), mounted.end(), mountPoint), mounted.end());
        for (const ZK::Test::VolumeEvent& event : listener.takeEvents()) {
            if (event.volume.getMountPath() == mountPoint)
                EXPECT_FALSE(event.volume.isSpaceKnown());
        }
        start = Clock::now();
        EXPECT_TRUE(monitor.stop());
        EXPECT_LT(since(start), kAnswerBound);
        monitor.removeListener(&listener);
    }

    // The machine's own listing does not wait on it either.
    start = Clock::now();
    std::vector<RefPtr<VolumeInfo>> machineVolumes;
    ZK::FileActionHelper::ListVolumes(machineVolumes);
    EXPECT_LT(since(start), kAnswerBound);

    expectSpaceKnownAgain();
}

} // namespace
