#include "support/TempDir.h"
#include <ZKFramework/Volumes/DeviceFactsCache.h>

#include <gtest/gtest.h>

#include <thread>

using ZK::DeviceFactsCache;
using ZK::Platform::BlockDeviceFacts;
using ZK::Platform::MountEntry;

namespace {

MountEntry mountOf(const char* source, unsigned major, unsigned minor) {
    MountEntry mount;
    mount.source = source;
    mount.major = major;
    mount.minor = minor;
    return mount;
}

// A cache watching a mountinfo file of its own, and a probe that counts its
// calls and answers with the label set last.
class DeviceFactsCacheTest : public ::testing::Test {
protected:
    DeviceFactsCache makeCache(std::chrono::milliseconds lifetime = std::chrono::hours(1)) {
        table = folder.write("mountinfo", "first\n");
        return DeviceFactsCache(
            [this] {
                std::string error;
                auto watch = ZK::Platform::watchMountInfoFile(table, error);
                EXPECT_NE(watch, nullptr) << error;
                return watch;
            },
            lifetime);
    }

    std::string lookupLabel(DeviceFactsCache& cache, const MountEntry& mount) {
        return cache
            .lookup(mount,
                    [this] {
                        ++probes;
                        BlockDeviceFacts facts;
                        facts.label = label;
                        return facts;
                    })
            .label;
    }

    ZK::Test::TempDir folder;
    std::string table;
    std::string label = "ONE";
    int probes = 0;
};

TEST_F(DeviceFactsCacheTest, AProbedDeviceIsProbedAgainOnlyWhenTheTableChangesOrItsFactsAge) {
    DeviceFactsCache cache = makeCache(std::chrono::milliseconds(300));
    const MountEntry sdb1 = mountOf("/dev/sdb1", 8, 17);
    EXPECT_EQ(lookupLabel(cache, sdb1), "ONE");
    label = "TWO";
    EXPECT_EQ(lookupLabel(cache, sdb1), "ONE");
    EXPECT_EQ(probes, 1);

    // Another node, or the same node under another number, is another device.
    EXPECT_EQ(lookupLabel(cache, mountOf("/dev/sdb2", 8, 17)), "TWO");
    EXPECT_EQ(lookupLabel(cache, mountOf("/dev/sdb1", 8, 33)), "TWO");
    EXPECT_EQ(probes, 3);

    // A new medium comes with a change of the table.
    folder.write("mountinfo", "second\n");
    EXPECT_EQ(lookupLabel(cache, sdb1), "TWO");
    EXPECT_EQ(probes, 4);

    // A label rewritten while mounted shows once the facts have aged.
    label = "THREE";
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(lookupLabel(cache, sdb1), "THREE");
    EXPECT_EQ(probes, 5);
}

TEST_F(DeviceFactsCacheTest, FactsProbedWhileTheTableChangedAreNotKept) {
    DeviceFactsCache cache = makeCache();
    const MountEntry sdb1 = mountOf("/dev/sdb1", 8, 17);
    EXPECT_EQ(lookupLabel(cache, mountOf("/dev/sda1", 8, 1)), "ONE");
    // The probe may have read the medium that was on its way out.
    cache.lookup(sdb1, [this] {
        folder.write("mountinfo", "second\n");
        return BlockDeviceFacts();
    });
    EXPECT_EQ(lookupLabel(cache, sdb1), "ONE");
    EXPECT_EQ(probes, 2);
}

TEST(DeviceFactsCache, WithoutAWatchOnTheTableEveryLookupProbes) {
    DeviceFactsCache cache([] { return nullptr; }, std::chrono::hours(1));
    int probes = 0;
    for (int i = 0; i < 3; ++i)
        cache.lookup(mountOf("/dev/sdb1", 8, 17), [&probes] {
            ++probes;
            return BlockDeviceFacts();
        });
    EXPECT_EQ(probes, 3);
}

} // namespace
