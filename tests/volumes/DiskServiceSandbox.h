#pragma once

#include "support/TempDir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace ZK::Test {

// The desktop's disk service, the real daemon, on a private system bus,
// for a test that runs in a private mount namespace as root. The device
// manager daemon runs beside it with a rule set of the sandbox's own (the
// file-system probe only), so that the service sees the loop devices it sets
// up; /run and /media are fresh in the namespace, so nothing the daemons
// write there is seen outside. DBUS_SYSTEM_BUS_ADDRESS points at the bus
// while the sandbox lives. The daemons are stopped and the loop devices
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
    // failure) when the service refused.
    // The user, when given, asks (a user name).
    std::string mount(const std::string& blockObject, std::string& failure, const std::string& user = "");
    // Calls a method of the service with gdbus; its exit status, the answer
    // or error in output.
    int call(const std::string& objectPath, const std::string& method, const std::string& arguments,
             std::string& output, const std::string& user = "");

    // What the service wrote to its standard output and error so far.
    std::string serviceLog() const;

private:
    bool start(bool withPolicyService, const std::string& allowedUser);
    bool startPolicyService(const std::string& allowedUser);
    pid_t spawn(const std::vector<std::string>& command, const std::string& logFile);
    void stop(pid_t& process);

    TempDir _folder;
    std::string _unavailableReason;
    pid_t _deviceManager = -1;
    pid_t _bus = -1;
    pid_t _policyService = -1;
    pid_t _service = -1;
    std::vector<std::string> _loopDevices;
};

// The block device node an object path of the service stands for
// (".../block_devices/loop3" gives "/dev/loop3").
std::string deviceNodeOf(const std::string& blockObject);

// The command line run as the user (a user name) in the user's own group,
// with no other groups.
std::string asUser(const std::string& user, const std::string& command);

} // namespace ZK::Test
