// Ejecting volumes on loop images: through the real disk service on a
// private system bus where it runs, directly where it does not. Each test
// runs in a private mount namespace as root; skipped with the reason where
// loop images, the disk service or its device manager cannot run.

#include "DiskServiceSandbox.h"
#include "OneRemovableDevice.h"
#include "PrivateMountNamespace.h"
#include "VolumeTestSupport.h"
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Volumes/VolumeEject.h>
#include <ZKFramework/Volumes/VolumeEventMonitor.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using ZK::Test::DiskServiceSandbox;
using ZK::Test::OneRemovableDevice;
using ZK::Test::PrivateSystemBus;
using ZK::Test::RecordingVolumeListener;
using ZK::Test::runCommand;
using ZK::Test::TestDaemon;
using ZK::Test::VolumeEvent;

namespace {

// A desktop user of the test: not root, in no group of its own choosing.
const char* const kDesktopUser = "nobody";

// The eject's log lines while it lives.
class EjectLog {
public:
    EjectLog() { ZK::Logger::getInstance().getComponent("VolumeEject")->setOutput(&_text, &_lock); }
    ~EjectLog() { ZK::Logger::getInstance().routeToConsole("VolumeEject"); }

    std::string text() {
        ZK::Mutex::ScopedLock lock(_lock);
        return _text.str();
    }

private:
    ZK::Mutex _lock;
    std::ostringstream _text;
};

class EjectLoopImages : public ZK::Test::LoopMountTest {
protected:
    void SetUp() override { skipUnlessLoopMounts({"ext4"}); }

    // A 64 MiB image with a labelled ext4 file system and a folder beside it
    // to mount it on; returns the image.
    std::string makeImage(const std::string& name, const char* label) {
        const std::string image = folder.file(name + ".img");
        std::string output;
        EXPECT_EQ(runCommand("truncate -s 64M '" + image + "' && mkdir '" + folder.file(name) +
                                 "' && mkfs.ext4 -q -F -L " + label + " '" + image + "'",
                             &output),
                  0)
            << output;
        return image;
    }

    // Mounts an image directly, on the folder beside it; returns the folder.
    std::string mountDirectly(const std::string& name, const char* label) {
        const std::string image = makeImage(name, label);
        const std::string mountPoint = folder.file(name);
        rememberMount(mountPoint);
        std::string output;
        EXPECT_EQ(runCommand("mount -o loop '" + image + "' '" + mountPoint + "'", &output), 0) << output;
        return mountPoint;
    }

    // Starts the monitor with the listener and takes the events of the
    // volumes already there.
    void startMonitor() {
        std::size_t present = 0;
        ASSERT_TRUE(ZK::Test::startPastPresentVolumes(monitor, listener, present));
    }

    // The events that came before the notice of a volume mounted now as a
    // marker: whatever the monitor had to say before it has been said.
    std::vector<VolumeEvent> eventsBeforeAMarker() {
        const std::string marker = mountDirectly("marker", "QV_MARKER");
        std::vector<VolumeEvent> events;
        for (size_t count = 1; listener.waitForEvents(count); ++count) {
            events = listener.events();
            const VolumeEvent& last = events.back();
            if (last.mounted && last.volume.getMountPath() == marker) {
                events.pop_back();
                return events;
            }
        }
        ADD_FAILURE() << "no notice of the marker's mount";
        return events;
    }

    // Runs the eject as the user (volumes_eject_tool); its exit status, its
    // log in output.
    int ejectAs(const std::string& user, const std::string& mountPoint, std::string& output) {
        return runCommand(ZK::Test::asUser(user, std::string(ZK_TEST_BIN_DIR) + "/volumes_eject_tool '" +
                                                     mountPoint + "' '" + environment.removableDevice + "'"),
                          &output);
    }

    // Expects the eject as the desktop user to fail with the text in its log
    // and to leave the volume mounted.
    void expectTheDesktopUserRefused(const std::string& mountPoint, const std::string& logged) {
        std::string output;
        EXPECT_EQ(ejectAs(kDesktopUser, mountPoint, output), 1) << output;
        EXPECT_NE(output.find(logged), std::string::npos) << output;
        EXPECT_TRUE(isMounted(mountPoint));
    }

    // The device mounted at the mount point.
    static std::string sourceOf(const std::string& mountPoint) {
        std::string source;
        EXPECT_EQ(runCommand("findmnt -n -o SOURCE --mountpoint '" + mountPoint + "'", &source), 0) << source;
        return source.substr(0, source.find('\n'));
    }

    // Expects exactly one announcement, of the volume's unmount.
    void expectOneUnmountNotice(const std::string& mountPoint, const char* label) {
        const std::vector<VolumeEvent> events = eventsBeforeAMarker();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_FALSE(events[0].mounted);
        EXPECT_EQ(events[0].volume.getMountPath(), mountPoint);
        EXPECT_EQ(events[0].volume.getLabel(), label);
    }

    ZK::Test::TempDir folder;
    // The mount points of the folder's images.
    OneRemovableDevice environment;
    EjectLog log;
    RecordingVolumeListener listener;
    ZK::VolumeEventMonitor monitor;
};

TEST_F(EjectLoopImages, WithoutTheServiceTheVolumeIsUnmountedDirectlyAndAnnouncedOnce) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder.file("no-bus")).c_str(), 1);
    const std::string mountPoint = mountDirectly("stick", "QV_STICK");
    environment.removableDevice = sourceOf(mountPoint);
    startMonitor();

    EXPECT_TRUE(ZK::ejectRemovableVolume(mountPoint, environment)) << log.text();
    EXPECT_FALSE(isMounted(mountPoint));
    expectOneUnmountNotice(mountPoint, "QV_STICK");
    EXPECT_TRUE(monitor.stop());
}

TEST_F(EjectLoopImages, WithoutTheServiceADesktopUserCannotUnmount) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder.file("no-bus")).c_str(), 1);
    const std::string mountPoint = mountDirectly("stick", "QV_STICK");
    environment.removableDevice = sourceOf(mountPoint);
    ASSERT_EQ(runCommand("chmod 755 '" + folder.path() + "'"), 0);
    expectTheDesktopUserRefused(mountPoint, "Could not unmount " + mountPoint + ": Operation not permitted");
}

class EjectThroughDiskService : public EjectLoopImages {
protected:
    void SetUp() override {
        EjectLoopImages::SetUp();
        if (IsSkipped() || !ZK::Test::insidePrivateMountNamespace())
            return;
        service = std::make_unique<DiskServiceSandbox>(withPolicyService, allowedUser);
        if (!service->unavailableReason().empty())
            GTEST_SKIP() << service->unavailableReason();
    }

    // Sets up a loop device on a new image and mounts it, both through the
    // service; returns the mount point and counts the device removable.
    // The user, when given, mounts it.
    std::string mountThroughService(const std::string& name, const char* label,
                                    const std::string& user = "") {
        const std::string image = makeImage(name, label);
        std::string failure;
        const std::string block = service->setUpLoop(image, failure);
        EXPECT_FALSE(block.empty()) << failure;
        const std::string mountPoint = service->mount(block, failure, user);
        EXPECT_FALSE(mountPoint.empty()) << failure << service->serviceLog();
        environment.removableDevice = ZK::Test::deviceNodeOf(block);
        return mountPoint;
    }

    bool withPolicyService = false;
    std::string allowedUser;
    std::unique_ptr<DiskServiceSandbox> service;
};

TEST_F(EjectThroughDiskService, TheServiceUnmountsTheVolumeAndTheMonitorAnnouncesItOnce) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string mountPoint = mountThroughService("stick", "QV_STICK");
    ASSERT_TRUE(isMounted(mountPoint));
    startMonitor();

    EXPECT_TRUE(ZK::ejectRemovableVolume(mountPoint, environment)) << log.text();
    EXPECT_FALSE(isMounted(mountPoint));
    // The service did it, not the direct way.
    EXPECT_NE(service->serviceLog().find("Unmounted " + environment.removableDevice), std::string::npos)
        << service->serviceLog();
    // A loop device belongs to no drive: nothing more to release, nothing to
    // complain of.
    EXPECT_EQ(log.text(), "");
    expectOneUnmountNotice(mountPoint, "QV_STICK");
    EXPECT_TRUE(monitor.stop());
}

TEST_F(EjectThroughDiskService, ABusyVolumeIsRefusedWithTheServiceReasonAndStaysMounted) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string mountPoint = mountThroughService("stick", "QV_STICK");
    const int open = ::open((mountPoint + "/lost+found").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(open, 0);

    std::string reason;
    EXPECT_FALSE(ZK::ejectRemovableVolume(mountPoint, reason, environment));
    EXPECT_TRUE(isMounted(mountPoint));
    const std::string serviceReason = "Error unmounting " + environment.removableDevice + ": target is busy";
    EXPECT_EQ(reason, serviceReason);
    const std::string refusal = log.text();
    EXPECT_NE(refusal.find("The disk service did not unmount " + mountPoint + ": " + serviceReason),
              std::string::npos)
        << refusal;

    ::close(open);
    EXPECT_TRUE(ZK::ejectRemovableVolume(mountPoint, reason, environment)) << log.text();
    EXPECT_EQ(reason, "");
    EXPECT_FALSE(isMounted(mountPoint));
}

TEST_F(EjectThroughDiskService, TheUnmountWaitsForABusyVolumeToBeReleased) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string mountPoint = mountThroughService("stick", "QV_STICK");
    const int open = ::open((mountPoint + "/lost+found").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(open, 0);
    // Released well within the ten seconds the eject keeps asking.
    std::thread releaser([open] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ::close(open);
    });

    EXPECT_TRUE(ZK::ejectRemovableVolume(mountPoint, environment)) << log.text();
    releaser.join();
    EXPECT_FALSE(isMounted(mountPoint));
}

TEST_F(EjectThroughDiskService, AFileOnTheVolumeEjectsTheVolume) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string mountPoint = mountThroughService("stick", "QV_STICK");
    ASSERT_EQ(
        runCommand("mkdir '" + mountPoint + "/folder' && echo x > '" + mountPoint + "/folder/file.txt'"), 0);

    std::string reason;
    EXPECT_TRUE(ZK::ejectRemovableVolume(mountPoint + "/folder/../folder/file.txt", reason, environment))
        << reason << log.text();
    EXPECT_EQ(reason, "");
    EXPECT_FALSE(isMounted(mountPoint));
    EXPECT_NE(service->serviceLog().find("Unmounted " + environment.removableDevice), std::string::npos)
        << service->serviceLog();
}

TEST_F(EjectThroughDiskService, OnlyAVolumeOfARemovableDeviceIsEjected) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string mountPoint = mountThroughService("stick", "QV_STICK");
    ASSERT_EQ(runCommand("mkdir '" + mountPoint + "/inside'"), 0);

    // A link on the removable volume into another volume names the one it
    // lies on; the link is not followed.
    ASSERT_EQ(runCommand("ln -s /proc '" + mountPoint + "/to-proc'"), 0);
    // The service describes the loop device, but the machine does not call
    // it removable.
    EXPECT_FALSE(ZK::FileActionHelper::EjectVolume(mountPoint));
    std::string reason;
    EXPECT_FALSE(ZK::ejectRemovableVolume(mountPoint, reason));
    EXPECT_EQ(reason, mountPoint + " is not on a removable device");
    EXPECT_FALSE(ZK::ejectRemovableVolume(mountPoint + "/to-proc", reason));
    EXPECT_EQ(reason, mountPoint + "/to-proc is not on a removable device");
    const struct {
        std::string path;
        std::string reason;
    } refusals[] = {
        {"/proc", "/proc is not on a volume"},
        {"/proc/self", "/proc/self is not on a volume"},
        {mountPoint + "/to-proc/self", mountPoint + "/to-proc/self is not on a volume"},
        {"media", "\"media\" is not an absolute path"},
    };
    for (const auto& refusal : refusals) {
        EXPECT_FALSE(ZK::ejectRemovableVolume(refusal.path, reason, environment)) << refusal.path;
        EXPECT_EQ(reason, refusal.reason);
    }
    EXPECT_TRUE(isMounted(mountPoint));
    EXPECT_EQ(service->serviceLog().find("Unmounted"), std::string::npos) << service->serviceLog();
}

// The authorisation service runs, and its rules let the desktop user use
// the disk service.
class EjectAsAllowedUser : public EjectThroughDiskService {
protected:
    EjectAsAllowedUser() {
        withPolicyService = true;
        allowedUser = kDesktopUser;
    }
};

TEST_F(EjectAsAllowedUser, ADesktopUserEjectsTheVolumeTheyMounted) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string mountPoint = mountThroughService("stick", "QV_STICK", kDesktopUser);
    ASSERT_EQ(mountPoint, std::string("/media/") + kDesktopUser + "/QV_STICK");
    startMonitor();

    std::string output;
    EXPECT_EQ(ejectAs(kDesktopUser, mountPoint, output), 0) << output;
    EXPECT_FALSE(isMounted(mountPoint));
    EXPECT_NE(service->serviceLog().find("Unmounted " + environment.removableDevice + " on behalf of uid " +
                                         std::to_string(::getpwnam(kDesktopUser)->pw_uid)),
              std::string::npos)
        << service->serviceLog();
    expectOneUnmountNotice(mountPoint, "QV_STICK");
    EXPECT_TRUE(monitor.stop());
}

// The authorisation service runs with the installed rules only: a user
// outside a desktop session may not unmount what root mounted.
class EjectAsRefusedUser : public EjectThroughDiskService {
protected:
    EjectAsRefusedUser() { withPolicyService = true; }
};

TEST_F(EjectAsRefusedUser, TheServiceRefusalIsAFailureWithItsReason) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string mountPoint = mountThroughService("stick", "QV_STICK");
    // The user may reach the mount point; only the policy stands in the way.
    ASSERT_EQ(runCommand("chmod 755 /media/root"), 0);
    expectTheDesktopUserRefused(mountPoint, "The disk service did not unmount " + mountPoint +
                                                ": Not authorized to perform operation");
}

// The service's drives, played by a stand-in with drives of the test's
// choosing: this machine has none the real service could power off or eject
// (its loop devices belong to no drive).
class EjectThroughAStandInService : public EjectLoopImages {
protected:
    void SetUp() override {
        EjectLoopImages::SetUp();
        if (IsSkipped() || !ZK::Test::insidePrivateMountNamespace())
            return;
        if (runCommand("/usr/bin/python3 -c 'from gi.repository import Gio'") != 0)
            GTEST_SKIP() << "python3-gi is not installed (scripts/test-packages.txt)";
        bus = std::make_unique<PrivateSystemBus>(folder);
        if (!bus->unavailableReason().empty())
            GTEST_SKIP() << bus->unavailableReason();
    }

    std::unique_ptr<PrivateSystemBus> bus;
};

TEST_F(EjectThroughAStandInService, TheDriveIsReleasedOnlyWhenNothingOfItIsMounted) {
    ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::string block = "/org/freedesktop/UDisks2/block_devices/sdx1";
    const std::string drive = "/org/freedesktop/UDisks2/drives/Stick";
    const std::string stick = R"("Removable": true, "CanPowerOff": true, "Ejectable": true)";
    const struct {
        const char* name;
        std::string driveProperties;
        bool otherFileSystemMounted;
        std::string refusals;
        bool ejected;
        std::vector<std::string> calls;
        std::string logged;
    } cases[] = {
        {"a stick", stick, false, "", true, {"Unmount", "PowerOff"}, ""},
        {"a medium in a drive that stays on",
         R"("Removable": true, "CanPowerOff": false, "Ejectable": true)",
         false,
         "",
         true,
         {"Unmount", "Eject"},
         ""},
        {"a fixed drive",
         R"("Removable": false, "CanPowerOff": true, "Ejectable": false)",
         false,
         "",
         true,
         {"Unmount"},
         ""},
        {"another file system of the stick still mounted", stick, true, "", true, {"Unmount"}, ""},
        {"the power-off refused",
         stick,
         false,
         R"("PowerOff": "Device is busy")",
         true,
         {"Unmount", "PowerOff"},
         "but its drive stays: PowerOff of " + drive + ": Device is busy"},
        {"the unmount refused",
         stick,
         false,
         R"("Unmount": "Not authorized to perform operation")",
         false,
         {"Unmount"},
         "did not unmount "},
    };
    const std::string image = makeImage("stick", "QV_STICK");
    const std::string mountPoint = folder.file("stick");
    rememberMount(mountPoint);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!isMounted(mountPoint))
            ASSERT_EQ(runCommand("mount -o loop '" + image + "' '" + mountPoint + "'"), 0);
        environment.removableDevice = sourceOf(mountPoint);
        const std::string other = c.otherFileSystemMounted
                                      ? R"(, {"path": ")" + block.substr(0, block.size() - 1) +
                                            R"(2", "drive": ")" + drive +
                                            R"(", "mountPoints": ["/media/other"]})"
                                      : "";
        const std::string setup =
            folder.write("setup.json", R"({"blocks": [{"path": ")" + block + R"(", "drive": ")" + drive +
                                           R"(", "mountPoints": [")" + mountPoint + R"("]})" + other +
                                           R"(], "drives": {")" + drive + R"(": {)" + c.driveProperties +
                                           R"(}}, "refuse": {)" + c.refusals + "}}");
        const std::string calls = folder.file("calls");
        std::remove(calls.c_str());
        TestDaemon standIn;
        ASSERT_TRUE(standIn.start(
            {"/usr/bin/python3", ZK_SOURCE_DIR "/tests/volumes/stand_in_disk_service.py", setup, calls},
            folder.file("stand-in.log")));
        ASSERT_TRUE(PrivateSystemBus::waitForName("org.freedesktop.UDisks2")) << standIn.log();
        const size_t logged = log.text().size();

        EXPECT_EQ(ZK::ejectRemovableVolume(mountPoint, environment), c.ejected) << log.text();
        EXPECT_EQ(isMounted(mountPoint), !c.ejected);
        std::string expected;
        for (const std::string& method : c.calls)
            expected += method + " " + (method == "Unmount" ? block : drive) + " true\n";
        EXPECT_EQ(ZK::Test::readFile(calls), expected) << standIn.log();
        const std::string lines = log.text().substr(logged);
        if (c.logged.empty())
            EXPECT_EQ(lines, "");
        else
            EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
    }
}

} // namespace
