#pragma once

#include "support/TempDir.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ZK::Test {

// A daemon a test runs, its output in a log file; stopped (SIGTERM, then
// waited for) when it goes, and sent SIGTERM when the thread that started it
// ends without stopping it (a test that crashed).
class TestDaemon {
public:
    TestDaemon() = default;
    ~TestDaemon() { stop(); }
    TestDaemon(const TestDaemon&) = delete;
    TestDaemon& operator=(const TestDaemon&) = delete;

    // Starts the program (searched in PATH) with the arguments; false when
    // it cannot be started.
    bool start(const std::vector<std::string>& command, const std::string& logFile);
    void stop();
    // What it wrote so far.
    std::string log() const;

private:
    pid_t _process = -1;
    std::string _logFile;
};

// A system bus of the test's own, on which anyone may own names and call
// methods. DBUS_SYSTEM_BUS_ADDRESS points at it while it lives.
class PrivateSystemBus {
public:
    // The bus's socket and configuration go into the folder.
    explicit PrivateSystemBus(const TempDir& folder);
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Why the bus could not be started here; empty when it runs.
    const std::string& unavailableReason() const { return _unavailableReason; }

    // Waits until the name has an owner on the bus; false when none came
    // within 20 s.
    static bool waitForName(const std::string& name);

private:
    TestDaemon _daemon;
    std::string _unavailableReason;
};

// The desktop's disk service, the real daemon, on a private system bus,
// for a test that runs in a private mount namespace as root. The device
// manager daemon runs beside it with a rule set of the sandbox's own (the
// file-system probe only), so that the service sees the loop devices it sets
// up; /run and /media are fresh in the namespace, so nothing the daemons
// write there is seen outside. The daemons are stopped and the loop devices
// detached when it goes.
class DiskServiceSandbox {
public:
    // The authorisation service runs beside the disk service when
    // withPolicyService is set; its rules then let allowedUser (a user name,
    // when not empty) do everything the disk service offers, and everyone
    // else what the installed policy allows. Without it, the disk service
    // serves root only.
    explicit DiskServiceSandbox(bool withPolicyService = false, const std::string& allowedUser = "");
    ~DiskServiceSandbox();
    DiskServiceSandbox(const DiskServiceSandbox&) = delete;
    DiskServiceSandbox& operator=(const DiskServiceSandbox&) = delete;

    // Why the service could not be started here; empty when it runs.
    const std::string& unavailableReason() const { return _unavailableReason; }

    // Asks the service to set up a loop device on the image (Loop.Setup);
    // the block device's object path, empty (with the reason in failure)
    // when the service refused.
    std::string setUpLoop(const std::string& image, std::string& failure);
    // Asks the service to mount the block device's file system
    // (Filesystem.Mount); the mount point, empty (with the reason in
    // failure) when the service refused. The user, when given, asks (a user
    // name). The loop device is then set to let its image go once nothing
    // holds it.
    std::string mount(const std::string& blockObject, std::string& failure, const std::string& user = "");

    // What the service wrote to its standard output and error so far.
    std::string serviceLog() const { return _service.log(); }

private:
    bool start(bool withPolicyService, const std::string& allowedUser);
    bool startPolicyService(const std::string& allowedUser);

    TempDir _folder;
    std::string _unavailableReason;
    TestDaemon _deviceManager;
    PrivateSystemBus _bus;
    TestDaemon _policyService;
    TestDaemon _service;
    // The loop devices set up, each with the image it was set up on.
    std::vector<std::pair<std::string, std::string>> _loopDevices;
};

// The block device node an object path of the service stands for
// (".../block_devices/loop3" gives "/dev/loop3").
std::string deviceNodeOf(const std::string& blockObject);

// The command line run as the user (a user name) in the user's own group,
// with no other groups.
std::string asUser(const std::string& user, const std::string& command);

} // namespace ZK::Test
