/*
 * Tests describeAttachedVolumes and QueryVolumeInfo against a fixture mountinfo file from the
 * source tree. The fixture environment supplies device facts keyed by source device and space
 * figures keyed by mount point. The tests check which mounts become volumes and in what order, how
 * labels, type codes, flags and device IDs come out, which mount a path falls under, and that an
 * unreadable table or a path on no volume gives failure. The last two tests use the real system
 * environment through FileActionHelper.
 */
#include "VolumeTestSupport.h"
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Volumes/VolumeQuery.h>

#include <gtest/gtest.h>
#include <sstream>

using ZK::VolumeInfo;
using ZK::Platform::BlockDeviceFacts;
using ZK::Test::FixtureVolumeEnvironment;

namespace {

// ZK_SOURCE_DIR must expand to a string literal for this concatenation to compile.
const std::string kDesktopTable = ZK_SOURCE_DIR "/tests/volumes/fixtures/desktop.mountinfo";

// Builds the facts that the environment returns for one source device. fsType is empty unless
// given, and only the OLD stick gets one.
BlockDeviceFacts device(const char* label, bool removable, const char* serial, int partition,
                        const char* fsType = "") {
    BlockDeviceFacts facts;
    facts.label = label;
    facts.removable = removable;
    facts.serial = serial;
    facts.partition = partition;
    facts.fsType = fsType;
    return facts;
}

// The machine of the fixture table: a system disk with a Windows partition,
// a data disk, USB sticks, a camera card, a Mac disk, a btrfs home and two
// network shares.
class DesktopVolumes : public ::testing::Test {
protected:
    DesktopVolumes() : environment(kDesktopTable) {
        environment.devices = {
            {"/dev/sda1", device("System", false, "S3Z1NB0K", 1)},
            {"/dev/sda2", device("Windows", false, "S3Z1NB0K", 2)},
            {"/dev/sdb1", device("Data", false, "WD-WX12", 1)},
            {"/dev/sdc1", device("KEY", true, "0401abc", 0)},
            {"/dev/sdd1", device("", true, "", 1)},
            {"/dev/sde1", device("Mac HD", false, "", 1)},
            {"/dev/sdf1", device("OLD", true, "", 1, "ntfs")},
            {"/dev/nvme0n1p2", device("fedora", false, "", 2)},
        };
        // Only these two mounts have figures, so every other volume must come out with its space
        // unknown.
        environment.space = {
            {"/", {500107862016ULL, 123456789012ULL}},
            {"/media/me/USB STICK", {1500000000ULL, 1000000000ULL}},
        };
    }

    FixtureVolumeEnvironment environment;
};

TEST_F(DesktopVolumes, EveryVolumeOfTheTableIsDescribedOnceAndPseudoFileSystemsAreLeftOut) {
    struct Expected {
        const char* mountPath;
        const char* label;
        int fsType;
        bool removable;
        bool network;
        bool readOnly;
        const char* deviceId;
    } expected[] = {
        {"/", "System", 0, false, false, false, "S3Z1NB0K;1"},
        {"/media/me/Data", "Data", 0, false, false, false, "WD-WX12;1"},
        {"/media/me/USB STICK", "KEY", 3, true, false, false, "0401abc;1"},
        {"/mnt/nfs", "Untitled", 4, false, true, false, ""},
        {"/media/me/Camera", "Untitled", 0, true, false, false, ""},
        {"/mnt/windows", "Windows", 2, false, false, true, "S3Z1NB0K;2"},
        {"/mnt/share", "Untitled", 5, false, true, false, ""},
        {"/home", "fedora", 0, false, false, false, ""},
        {"/media/me/Mac", "Mac HD", 1, false, false, false, ""},
        {"/media/me/Old Stick", "OLD", 2, true, false, false, ""},
    };
    // The expected entries follow the fixture table's order. Volumes with no label, such as the
    // network shares and the camera card, are expected as "Untitled", and a device with no serial
    // gives an empty device ID.
    std::vector<VolumeInfo> volumes;
    std::string error;
    ASSERT_TRUE(ZK::describeAttachedVolumes(environment, volumes, error)) << error;
    // Exactly ten descriptions: pseudo file systems are left out, and so is /srv/shared, although
    // the query test below resolves paths under it.
    ASSERT_EQ(volumes.size(), std::size(expected));
    for (size_t i = 0; i < volumes.size(); ++i) {
        const VolumeInfo& volume = volumes[i];
        const Expected& want = expected[i];
        SCOPED_TRACE(want.mountPath);
        EXPECT_EQ(volume.getMountPath(), want.mountPath);
        EXPECT_EQ(volume.getLabel(), want.label);
        EXPECT_EQ(volume.getFsType(), want.fsType);
        EXPECT_EQ(volume.isRemovable(), want.removable);
        EXPECT_EQ(volume.isNetwork(), want.network);
        EXPECT_EQ(volume.isReadOnly(), want.readOnly);
        EXPECT_EQ(volume.getDeviceId(), want.deviceId);
        // None of the fixture volumes is expected to be ejectable.
        EXPECT_FALSE(volume.canEject());
        // Only the mounts with figures have their space known (the others
        // stand for mounts that failed or did not answer in time).
        EXPECT_EQ(volume.isSpaceKnown(), environment.space.count(want.mountPath) == 1);
    }
    // One key per volume: the two mounts of one device differ by mount point.
    EXPECT_EQ(volumes[1].getVolumeKey(), "8:17 on /media/me/Data");
    // The network share's key is built from its own major:minor in the same way as a disk's key.
    EXPECT_EQ(volumes[3].getVolumeKey(), "0:45 on /mnt/nfs");
}

TEST_F(DesktopVolumes, UsbStickJsonSaysCopyWithThePlainIcon) {
    VolumeInfo volume;
    // Asking with a path inside the mount returns the mount's description; in the JSON the space
    // in the mount path appears as "%20".
    ASSERT_TRUE(ZK::QueryVolumeInfo("/media/me/USB STICK/photos", volume, environment));
    std::ostringstream text;
    ASSERT_TRUE(volume.writeJsonText(text));
    EXPECT_EQ(text.str(), "{\n"
                          "\t\"name\" : \"KEY\",\n"
                          "\t\"resource\" : \"/media/me/USB%20STICK\",\n"
                          "\t\"isRemovable\" : true,\n"
                          "\t\"isNetwork\" : false,\n"
                          "\t\"isReadOnly\" : false,\n"
                          "\t\"canEject\" : false,\n"
                          "\t\"capacity\" : 1500000000,\n"
                          "\t\"availableBytes\" : 1000000000,\n"
                          "\t\"fsType\" : 3,\n"
                          "\t\"displayIcon\" : \"/content/images/Hard_Disk_White.png\",\n"
                          "\t\"supportsReferenceTransfers\" : true,\n"
                          "\t\"preferredTransferMode\" : \"copy\"\n"
                          "}");
}

TEST_F(DesktopVolumes, QueryDescribesTheMountHoldingThePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/media/me/Data/docs/a.txt", "/media/me/Data"},
        {"/media/me/Data", "/media/me/Data"},
        {"/media/me/DataX/f", "/"}, // a longer name is not inside the mount
        {"/media/me/Data/../Camera/x", "/media/me/Camera"},
        {"/srv/shared/f", "/srv/shared"}, // a bind mount: the volume of its device
        {"/mnt/share/dir", "/mnt/share"},
    };
    for (const auto& [path, mountPath] : cases) {
        VolumeInfo volume;
        ASSERT_TRUE(ZK::QueryVolumeInfo(path, volume, environment)) << path;
        EXPECT_EQ(volume.getMountPath(), mountPath) << path;
    }
    VolumeInfo bound;
    ASSERT_TRUE(ZK::QueryVolumeInfo("/srv/shared", bound, environment));
    // The bind mount's description takes its label from the device behind it, which is the data
    // disk.
    EXPECT_EQ(bound.getLabel(), "Data");
}

TEST_F(DesktopVolumes, PathsOnNoVolumeFailAndLeaveTheDescriptionAlone) {
    // Paths on tmpfs, proc or a mount that is not a volume, as well as relative and empty paths,
    // all fail.
    for (const char* path : {"/tmp/f", "/proc/1/status", "/run/user/1000/doc/x", "relative/path", ""}) {
        VolumeInfo volume;
        volume.setLabel("kept");
        EXPECT_FALSE(ZK::QueryVolumeInfo(path, volume, environment)) << path;
        // On failure the given VolumeInfo is left as it was: the label stays "kept" and the mount
        // path stays empty.
        EXPECT_EQ(volume.getLabel(), "kept") << path;
        EXPECT_EQ(volume.getMountPath(), "") << path;
    }
}

TEST(VolumeQuery, AnUnreadableTableIsAnError) {
    FixtureVolumeEnvironment missing("/nonexistent/mountinfo");
    std::vector<VolumeInfo> volumes;
    std::string error;
    EXPECT_FALSE(ZK::describeAttachedVolumes(missing, volumes, error));
    // The error text names the table path that could not be read.
    EXPECT_NE(error.find("/nonexistent/mountinfo"), std::string::npos) << error;
    VolumeInfo volume;
    EXPECT_FALSE(ZK::QueryVolumeInfo("/media/x", volume, missing));
}

TEST(VolumeQuery, ListVolumesAppendsOneDescriptionPerAttachedVolume) {
    std::vector<VolumeInfo> attached;
    std::string error;
    ASSERT_TRUE(ZK::describeAttachedVolumes(ZK::VolumeEnvironment::system(), attached, error)) << error;
    // The vector starts with one entry; ListVolumes must append after it and return the total,
    // here the attached count plus one.
    std::vector<RefPtr<VolumeInfo>> volumes{RefPtr<VolumeInfo>(new VolumeInfo())};
    ASSERT_EQ(ZK::FileActionHelper::ListVolumes(volumes), attached.size() + 1);
    for (size_t i = 0; i < attached.size(); ++i)
        EXPECT_EQ(volumes[i + 1]->getVolumeKey(), attached[i].getVolumeKey());
}

TEST(VolumeQuery, ThisMachinesRootIsAVolumeWithRealFigures) {
    VolumeInfo volume;
    // Skipped on machines whose root is not on a block device or a network share, since
    // GetVolumeInfo then fails.
    if (!ZK::FileActionHelper::GetVolumeInfo("/", volume))
        GTEST_SKIP() << "the root folder of this machine is not on a block device or network share";
    std::uint64_t capacity = 0, available = 0;
    volume.getSpace(capacity, available);
    EXPECT_TRUE(volume.isSpaceKnown());
    EXPECT_GT(capacity, 0u);
    EXPECT_LE(available, capacity);
    EXPECT_FALSE(volume.getLabel().empty());
    // /proc/self lies on proc, which is not a volume, so the lookup fails.
    EXPECT_FALSE(ZK::FileActionHelper::GetVolumeInfo("/proc/self", volume));
}

} // namespace
