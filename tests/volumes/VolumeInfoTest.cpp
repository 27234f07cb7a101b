/*
 * Tests VolumeInfo's JSON output, its file system type codes and how it is copied. The jsonText
 * helper renders a volume through writeJsonText and fails the test if that call reports failure.
 * The tests check the exact text and member order for a fixed NTFS disk, how the icon and
 * preferred transfer mode depend on the type and on the removable and network flags, the mapping
 * from names to codes and back, and that both clone and copy assignment carry every field,
 * including whether the space is known.
 */
#include <ZKFramework/Volumes/VolumeInfo.h>

#include <gtest/gtest.h>
#include <sstream>

using ZK::VolumeInfo;

namespace {

std::string jsonText(const VolumeInfo& volume) {
    std::ostringstream out;
    // EXPECT rather than ASSERT, so the text written so far is still returned and compared when
    // writing fails.
    EXPECT_TRUE(volume.writeJsonText(out));
    return out.str();
}

TEST(VolumeInfo, FixedNtfsDiskWritesTwelveMembersInOrder) {
    VolumeInfo volume;
    volume.setLabel("System");
    volume.setMountPath("/");
    // "NTFS" maps to code 2 regardless of case, which gives the Windows icon and the "reference"
    // mode in the text below.
    volume.setFsTypeFromName("NTFS");
    volume.setSpace(500107862016ULL, 123456789012ULL);
    // The expected text uses tab indentation, " : " between name and value and no trailing
    // newline; "resource" holds the mount path.
    EXPECT_EQ(jsonText(volume), "{\n"
                                "\t\"name\" : \"System\",\n"
                                "\t\"resource\" : \"/\",\n"
                                "\t\"isRemovable\" : false,\n"
                                "\t\"isNetwork\" : false,\n"
                                "\t\"isReadOnly\" : false,\n"
                                "\t\"canEject\" : false,\n"
                                "\t\"capacity\" : 500107862016,\n"
                                "\t\"availableBytes\" : 123456789012,\n"
                                "\t\"fsType\" : 2,\n"
                                "\t\"displayIcon\" : \"/content/images/Hard_Disk_White_Windows.png\",\n"
                                "\t\"supportsReferenceTransfers\" : true,\n"
                                "\t\"preferredTransferMode\" : \"reference\"\n"
                                "}");
}

TEST(VolumeInfo, IconAndTransferModeFollowTypeAndKind) {
    struct Case {
        int fsType;
        bool removable;
        bool network;
        const char* icon;
        const char* mode;
    } cases[] = {
        {1, false, false, "/content/images/Hard_Disk_White_Apple.png", "reference"},
        {2, false, false, "/content/images/Hard_Disk_White_Windows.png", "reference"},
        {3, false, false, "/content/images/Hard_Disk_White_Windows.png", "reference"},
        {0, false, false, "/content/images/Hard_Disk_White.png", "reference"},
        {4, false, false, "/content/images/Hard_Disk_White.png", "reference"},
        {3, true, false, "/content/images/Hard_Disk_White.png", "copy"},
        {2, false, true, "/content/images/Hard_Disk_White.png", "copy"},
        {1, true, true, "/content/images/Hard_Disk_White.png", "copy"},
    };
    for (const Case& c : cases) {
        VolumeInfo volume;
        volume.setFsType(c.fsType);
        volume.setRemovable(c.removable);
        volume.setNetwork(c.network);
        json::Object object;
        ASSERT_TRUE(volume.toJsonObject(object));
        const json::Object& members = object;
        EXPECT_EQ(static_cast<const json::String&>(members["displayIcon"]).value(), c.icon) << c.fsType;
        EXPECT_EQ(static_cast<const json::String&>(members["preferredTransferMode"]).value(), c.mode)
            << c.fsType << c.removable << c.network;
    }
}

TEST(VolumeInfo, TypeNamesMapWholeAndCaseBlind) {
    // Only whole names match: "ntfs3", "fat3" and "hfsplus" give 0 even though they begin with a
    // known name, and "exfat", "ext4" and "" also give 0. Case is ignored, as "NTFS" and "FAT32"
    // show.
    const std::pair<const char*, int> cases[] = {
        {"hfs", 1}, {"NTFS", 2}, {"msdos", 3}, {"FAT32", 3}, {"fat", 3},  {"nfs", 4},     {"smb", 5},
        {"afp", 6}, {"", 0},     {"exfat", 0}, {"ntfs3", 0}, {"fat3", 0}, {"hfsplus", 0}, {"ext4", 0},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(VolumeInfo::fsTypeFromName(name), code) << name;
    // fsTypeText gives back lowercase names, with code 0 as the empty string.
    const char* texts[] = {"", "hfs", "ntfs", "fat", "nfs", "smb", "afp"};
    for (int code = 0; code <= 6; ++code)
        EXPECT_STREQ(VolumeInfo::fsTypeText(code), texts[code]);
    // Codes outside 0..6, above or below, give the empty string.
    EXPECT_STREQ(VolumeInfo::fsTypeText(7), "");
    EXPECT_STREQ(VolumeInfo::fsTypeText(-1), "");
}

TEST(VolumeInfo, CloneAndCopiesKeepEveryField) {
    VolumeInfo volume;
    // A new VolumeInfo has no space figures; setSpace below makes the space known.
    EXPECT_FALSE(volume.isSpaceKnown()) << "no space read yet";
    volume.setLabel("KEY");
    volume.setDeviceId("0401abc;1");
    volume.setReservedText("r");
    volume.setVolumeKey("8:33 on /media/me/KEY");
    volume.setMountPath("/media/me/KEY");
    volume.setFsType(3);
    volume.setRemovable(true);
    volume.setReadOnly(true);
    volume.setNetwork(true);
    volume.setCanEject(true);
    // The largest 64-bit value is used to check that copies keep the full width of the capacity.
    volume.setSpace(18446744073709551615ULL, 7);
    std::unique_ptr<VolumeInfo> copy(volume.clone());
    VolumeInfo assigned;
    assigned = volume;
    // Both copies are checked against the same expectations, so the two copy paths must stay in
    // step.
    for (const VolumeInfo* other : {copy.get(), &assigned}) {
        EXPECT_EQ(other->getLabel(), "KEY");
        EXPECT_EQ(other->getDeviceId(), "0401abc;1");
        EXPECT_EQ(other->getReservedText(), "r");
        EXPECT_EQ(other->getVolumeKey(), "8:33 on /media/me/KEY");
        EXPECT_EQ(other->getMountPath(), "/media/me/KEY");
        EXPECT_EQ(other->getFsType(), 3);
        EXPECT_TRUE(other->isRemovable() && other->isReadOnly() && other->isNetwork() && other->canEject());
        EXPECT_TRUE(other->isSpaceKnown());
        std::uint64_t capacity = 0, available = 0;
        other->getSpace(capacity, available);
        EXPECT_EQ(capacity, 18446744073709551615ULL);
        EXPECT_EQ(available, 7u);
    }
    // Sizes of 2^63 and above stay positive in the JSON text.
    EXPECT_NE(jsonText(*copy).find("\"capacity\" : 18446744073709551616,"), std::string::npos)
        << jsonText(*copy);
}

} // namespace
