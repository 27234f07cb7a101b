// Volumes on loop-mounted images, inside a private mount namespace so that
// nothing of it is seen outside the test. Needs root, loop devices and
// mkfs.ext4 / mkfs.xfs; skipped with the reason otherwise.

#include "PrivateMountNamespace.h"
#include "VolumeTestSupport.h"
#include "support/TempDir.h"
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Platform/BlockDevice.h>
#include <ZKFramework/Volumes/DeviceFactsCache.h>
#include <ZKFramework/Volumes/VolumeEventMonitor.h>
#include <ZKFramework/Volumes/VolumeQuery.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using ZK::VolumeInfo;
using ZK::Test::RecordingVolumeListener;
using ZK::Test::runCommand;
using ZK::Test::VolumeEvent;

namespace {

// A listener hears of a mount or unmount within this time.
const std::chrono::milliseconds kNoticeTime(1000);

// Temporary images and their mount points.
class LoopImages : public ZK::Test::LoopMountTest {
protected:
    // The check does anything only inside the namespace copy, so the outer run still goes on to
    // rerun the test there.
    void SetUp() override { skipUnlessLoopMounts({"ext4", "xfs"}); }

    // Makes an image of the size with a labelled file system and a folder to
    // mount it on; returns the folder.
    std::string makeImage(const std::string& name, const char* fsType, const char* label, const char* size) {
        const std::string image = folder.file(name + ".img");
        const std::string mountPoint = folder.file(name);
        // Both flags force mkfs to write over the fresh image without asking; xfs spells it -f and
        // mkfs.ext4 spells it -F.
        const std::string options = std::string(fsType) == "xfs" ? " -q -f -L " : " -q -F -L ";
        std::string output;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_EQ(runCommand("truncate -s " + std::string(size) + " '" + image + "' && mkdir '" + mountPoint +
                                 "' && mkfs." + fsType + options + label + " '" + image + "'",
                             &output),
                  0)
            << output;
        return mountPoint;
    }

    void mount(const std::string& mountPoint, const char* options = "loop") {
        // The mount point is remembered before the mount, so TearDown still unmounts it when the
        // mount or a later ASSERT fails.
        rememberMount(mountPoint);
        std::string output;
        ASSERT_EQ(
            runCommand(std::string("mount -o ") + options + " '" + mountPoint + ".img' '" + mountPoint + "'",
                       &output),
            0)
            << output;
    }

    void unmount(const std::string& mountPoint) {
        std::string output;
        ASSERT_EQ(runCommand("umount '" + mountPoint + "'", &output), 0) << output;
    }

    ZK::Test::TempDir folder;
};

// Waits for the next event and takes it; false when none came in time.
bool nextEvent(RecordingVolumeListener& listener, VolumeEvent& event) {
    // Waits for at least one event and requires exactly one to have come.
    if (!listener.waitForEvents(1, kNoticeTime))
        return false;
    std::vector<VolumeEvent> events = listener.takeEvents();
    EXPECT_EQ(events.size(), 1u);
    event = events.front();
    return true;
}

TEST_F(LoopImages, MountedAndUnmountedImagesReachTheListenerWithTheirDescription) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string ext4 = makeImage("ext4", "ext4", "QV_EXT4", "64M");
    const std::string xfs = makeImage("xfs", "xfs", "QV_XFS", "320M");

    ZK::VolumeEventMonitor monitor;
    RecordingVolumeListener listener;
    std::size_t presentCount = 0;
    // presentCount, the number of volumes already attached, is the offset at which this test's own
    // volumes appear in the listings further down.
    ASSERT_TRUE(ZK::Test::startPastPresentVolumes(monitor, listener, presentCount));

    mount(ext4);
    VolumeEvent event;
    ASSERT_TRUE(nextEvent(listener, event)) << "no notice of the ext4 mount within a second";
    EXPECT_TRUE(event.mounted);
    EXPECT_EQ(event.volume.getMountPath(), ext4);
    EXPECT_EQ(event.volume.getLabel(), "QV_EXT4");
    EXPECT_EQ(event.volume.getFsType(), 0);
    EXPECT_FALSE(event.volume.isReadOnly());
    EXPECT_FALSE(event.volume.isRemovable());
    EXPECT_FALSE(event.volume.isNetwork());
    std::uint64_t capacity = 0, available = 0;
    event.volume.getSpace(capacity, available);
    std::string blocks;
    ASSERT_EQ(runCommand("stat -f -c '%b %S' '" + ext4 + "'", &blocks), 0) << blocks;
    std::uint64_t blockCount = 0, blockSize = 0;
    std::istringstream(blocks) >> blockCount >> blockSize;
    // Capacity must equal the total block count times the block size that statfs reports. It must
    // also lie between 40 MiB (41943040 bytes) and 64 MiB (67108864 bytes), since file system
    // metadata keeps it below the 64M image.
    EXPECT_EQ(capacity, blockCount * blockSize);
    EXPECT_GT(capacity, 40u << 20);
    EXPECT_LE(capacity, 64u << 20);

    mount(xfs, "loop,ro");
    ASSERT_TRUE(nextEvent(listener, event)) << "no notice of the xfs mount within a second";
    EXPECT_TRUE(event.mounted);
    EXPECT_EQ(event.volume.getMountPath(), xfs);
    EXPECT_EQ(event.volume.getLabel(), "QV_XFS");
    EXPECT_TRUE(event.volume.isReadOnly());
    event.volume.getSpace(capacity, available);
    EXPECT_GT(capacity, 200u << 20);

    // What the file toolbox and the monitor say of the same volumes.
    VolumeInfo queried;
    // A path inside the volume (lost+found, made by mkfs.ext4) resolves to the volume that holds
    // it.
    ASSERT_TRUE(ZK::FileActionHelper::GetVolumeInfo(ext4 + "/lost+found", queried));
    EXPECT_EQ(queried.getMountPath(), ext4);
    EXPECT_EQ(queried.getLabel(), "QV_EXT4");
    std::vector<std::string> listed;
    EXPECT_EQ(monitor.listAttachedVolumes(listed), presentCount + 2);
    // The test's mounts come after the present ones, in the order they were mounted.
    EXPECT_EQ(listed[presentCount], ext4);
    EXPECT_EQ(listed[presentCount + 1], xfs);
    std::vector<RefPtr<VolumeInfo>> volumes;
    ASSERT_EQ(ZK::FileActionHelper::ListVolumes(volumes), presentCount + 2);
    EXPECT_EQ(volumes[presentCount]->getLabel(), "QV_EXT4");
    EXPECT_EQ(volumes[presentCount + 1]->getLabel(), "QV_XFS");
    EXPECT_TRUE(volumes[presentCount + 1]->isReadOnly());

    unmount(ext4);
    ASSERT_TRUE(nextEvent(listener, event)) << "no notice of the ext4 unmount within a second";
    EXPECT_FALSE(event.mounted);
    EXPECT_EQ(event.volume.getMountPath(), ext4);
    EXPECT_EQ(event.volume.getLabel(), "QV_EXT4");
    unmount(xfs);
    ASSERT_TRUE(nextEvent(listener, event)) << "no notice of the xfs unmount within a second";
    EXPECT_FALSE(event.mounted);
    EXPECT_EQ(event.volume.getLabel(), "QV_XFS");
    EXPECT_TRUE(event.volume.isReadOnly());
    EXPECT_TRUE(monitor.stop());
}

TEST_F(LoopImages, EjectRefusesWhatIsNotTheMountPointOfARemovableDevice) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string ext4 = makeImage("ext4", "ext4", "QV_EXT4", "64M");
    mount(ext4);
    ASSERT_EQ(runCommand("mkdir '" + ext4 + "/inside'"), 0);
    // A loop device is not removable; a folder on a volume is no mount point.
    for (const std::string& path : {ext4, ext4 + "/inside", folder.path(), std::string("/proc"),
                                    std::string("relative"), std::string("/nonexistent/x")})
        EXPECT_FALSE(ZK::FileActionHelper::EjectVolume(path)) << path;
    // A refused eject must leave the volume mounted.
    EXPECT_TRUE(isMounted(ext4));
}

TEST_F(LoopImages, UnmountTriesAgainWhileBusyAndSucceedsOnceReleased) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string ext4 = makeImage("ext4", "ext4", "QV_EXT4", "64M");
    mount(ext4);
    // An open directory keeps the file system busy.
    const int open = ::open((ext4 + "/lost+found").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(open, 0);
    std::string error;
    // While the descriptor stays open, every attempt finds the volume busy, so the call fails with
    // "busy" in its error and the volume stays mounted.
    EXPECT_FALSE(ZK::Platform::unmountRetryingWhileBusy(ext4, 3, 10, error));
    EXPECT_NE(error.find("busy"), std::string::npos) << error;
    EXPECT_TRUE(isMounted(ext4));
    ::close(open);
    // Once the descriptor is closed, the same call succeeds.
    EXPECT_TRUE(ZK::Platform::unmountRetryingWhileBusy(ext4, 3, 10, error)) << error;
    EXPECT_FALSE(isMounted(ext4));
}

// The label ListVolumes gives the volume mounted at mountPoint.
std::string listedLabel(const std::string& mountPoint) {
    std::vector<RefPtr<VolumeInfo>> volumes;
    ZK::FileActionHelper::ListVolumes(volumes);
    for (const RefPtr<VolumeInfo>& volume : volumes) {
        if (volume->getMountPath() == mountPoint)
            return volume->getLabel();
    }
    // A marker rather than "", so a failed expectation shows that the volume was missing rather
    // than that its label was empty.
    return "(not listed)";
}

TEST_F(LoopImages, ListingsShowANewMediumAtOnceAndARelabelledOneOnceItsFactsAge) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string mountPoint = makeImage("disk", "ext4", "QV_FIRST", "64M");
    std::string device;
    // --show prints the device node it took, followed by a line break that is trimmed next.
    ASSERT_EQ(runCommand("losetup --find --show '" + mountPoint + ".img'", &device), 0) << device;
    device.erase(device.find_last_not_of('\n') + 1);
    // Let go of the device with its last mount, whatever happens below.
    struct Detach {
        std::string device;
        ~Detach() { runCommand("losetup -d '" + device + "'"); }
    } detach{device};
    const std::string mountIt = "mount '" + device + "' '" + mountPoint + "'";
    rememberMount(mountPoint);
    ASSERT_EQ(runCommand(mountIt), 0);
    EXPECT_EQ(listedLabel(mountPoint), "QV_FIRST");

    // The same device, mount point and mount table line, with another file
    // system on it.
    unmount(mountPoint);
    std::string output;
    ASSERT_EQ(runCommand("mkfs.ext4 -q -F -L QV_SECOND '" + device + "' && " + mountIt, &output), 0)
        << output;
    EXPECT_EQ(listedLabel(mountPoint), "QV_SECOND");

    ASSERT_EQ(runCommand("e2label '" + device + "' QV_RENAMED", &output), 0) << output;
    // Relabelling in place leaves the mount untouched, so the new label only shows once the cached
    // facts are older than kDeviceFactsLifetime; the test waits that long plus 100 ms.
    std::this_thread::sleep_for(ZK::kDeviceFactsLifetime + std::chrono::milliseconds(100));
    EXPECT_EQ(listedLabel(mountPoint), "QV_RENAMED");
}

} // namespace
