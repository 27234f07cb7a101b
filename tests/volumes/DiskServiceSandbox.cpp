#include "DiskServiceSandbox.h"

#include "PrivateMountNamespace.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ZK::Test {

namespace {

const char* const kServiceDaemon = "/usr/libexec/udisks2/udisksd";
const char* const kDeviceManagerDaemon = "/lib/systemd/systemd-udevd";
const char* const kPolicyDaemon = "/usr/lib/polkit-1/polkitd";
const char* const kBusAddressVariable = "DBUS_SYSTEM_BUS_ADDRESS";
// Each daemon is up well within this time.
const std::chrono::seconds kStartTime(20);
const char* const kNoInteraction = "\"{'auth.no_user_interaction': <true>}\"";

// The device manager tags block devices with what their superblock says,
// and nothing else: no links in /dev, no programs run.
const char* const kProbeRule = "SUBSYSTEM==\"block\", KERNEL==\"loop*\", IMPORT{builtin}=\"blkid\"\n";

// A system bus that lets everyone own names and call methods: the sandbox's
// only services are the disk service and the bus itself.
std::string busConfiguration(const std::string& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>system</type>\n"
           "  <listen>unix:path=" +
           socket +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_type=\"method_call\"/>\n"
           "    <allow send_type=\"signal\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
           "    <allow receive_type=\"method_call\"/>\n"
           "    <allow receive_type=\"method_return\"/>\n"
           "    <allow receive_type=\"error\"/>\n"
           "    <allow receive_type=\"signal\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// Lets the user do whatever the disk service offers.
std::string allowingRule(const std::string& user) {
    return "polkit.addRule(function(action, subject) {\n"
           "    if (action.id.indexOf(\"org.freedesktop.udisks2.\") == 0 && subject.user == \"" +
           user +
           "\")\n"
           "        return polkit.Result.YES;\n"
           "});\n";
}

bool waitForPath(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kStartTime;
    while (::access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Calls a method of the disk service with gdbus, as the user when one is
// given; its exit status, the answer or error in output.
int callService(const std::string& objectPath, const std::string& method, const std::string& arguments,
                std::string& output, const std::string& user);

// The first single-quoted text of a gdbus answer ("('/media/root/X',)").
std::string firstQuoted(const std::string& answer) {
    const size_t open = answer.find('\'');
    const size_t close = open == std::string::npos ? open : answer.find('\'', open + 1);
    return close == std::string::npos ? "" : answer.substr(open + 1, close - open - 1);
}

// Whether the loop device (/dev/loopN) is set up on the image now.
bool backsImage(const std::string& device, const std::string& image) {
    std::string backing;
    if (runCommand("cat /sys/block/" + device.substr(device.find_last_of('/') + 1) + "/loop/backing_file",
                   &backing) != 0)
        return false;
    while (!backing.empty() && backing.back() == '\n')
        backing.pop_back();
    return backing == image;
}

} // namespace

std::string deviceNodeOf(const std::string& blockObject) {
    return "/dev/" + blockObject.substr(blockObject.find_last_of('/') + 1);
}

std::string asUser(const std::string& user, const std::string& command) {
    return "setpriv --reuid=" + user + " --regid=$(id -g " + user + ") --clear-groups " + command;
}

namespace {

int callService(const std::string& objectPath, const std::string& method, const std::string& arguments,
                std::string& output, const std::string& user) {
    output.clear();
    const std::string command = "gdbus call --system --dest org.freedesktop.UDisks2 --object-path '" +
                                objectPath + "' --method org.freedesktop.UDisks2." + method + " " + arguments;
    return runCommand(user.empty() ? command : asUser(user, command), &output);
}

} // namespace

bool TestDaemon::start(const std::vector<std::string>& command, const std::string& logFile) {
    _logFile = logFile;
    // The daemon goes with the test, also when the test is killed.
    std::vector<std::string> words = {"setpriv", "--pdeathsig", "TERM"};
    words.insert(words.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (::posix_spawnp(&_process, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        _process = -1;
    posix_spawn_file_actions_destroy(&actions);
    return _process > 0;
}

void TestDaemon::stop() {
    if (_process <= 0)
        return;
    ::kill(_process, SIGTERM);
    ::waitpid(_process, nullptr, 0);
    _process = -1;
}

std::string TestDaemon::log() const {
    return _logFile.empty() ? "" : readFile(_logFile);
}

PrivateSystemBus::PrivateSystemBus(const TempDir& folder) {
    const std::string socket = folder.file("system_bus_socket");
    if (runCommand("command -v dbus-daemon && command -v gdbus && command -v setpriv") != 0)
        _unavailableReason = "dbus-daemon, gdbus or setpriv is not installed (scripts/test-packages.txt)";
    else if (!_daemon.start({"dbus-daemon", "--nofork",
                             "--config-file=" + folder.write("bus.conf", busConfiguration(socket))},
                            folder.file("bus.log")) ||
             !waitForPath(socket))
        _unavailableReason = "the system bus did not start: " + _daemon.log();
    else
        ::setenv(kBusAddressVariable, ("unix:path=" + socket).c_str(), 1);
}

PrivateSystemBus::~PrivateSystemBus() {
    ::unsetenv(kBusAddressVariable);
}

bool PrivateSystemBus::waitForName(const std::string& name) {
    return runCommand("gdbus wait --system --timeout " + std::to_string(kStartTime.count()) + " " + name) ==
           0;
}

DiskServiceSandbox::DiskServiceSandbox(bool withPolicyService, const std::string& allowedUser)
    : _bus(_folder) {
    if (!start(withPolicyService, allowedUser) && _unavailableReason.empty())
        _unavailableReason = "the disk service did not start: " + serviceLog();
}

DiskServiceSandbox::~DiskServiceSandbox() {
    // Whatever a test left mounted goes before its loop device. A device
    // that let its image go may already serve another test running beside
    // this one: only one still backed by our image is ours to take down.
    for (const auto& [device, image] : _loopDevices) {
        if (!backsImage(device, image))
            continue;
        while (runCommand("umount -l '" + device + "'") == 0) {
        }
        runCommand("losetup -d '" + device + "'");
    }
}

bool DiskServiceSandbox::start(bool withPolicyService, const std::string& allowedUser) {
    _unavailableReason = _bus.unavailableReason();
    for (const char* program :
         {kServiceDaemon, kDeviceManagerDaemon, withPolicyService ? kPolicyDaemon : ""}) {
        if (_unavailableReason.empty() && *program != '\0' && ::access(program, X_OK) != 0)
            _unavailableReason = std::string(program) + " is not installed (scripts/test-packages.txt)";
    }
    if (!_unavailableReason.empty())
        return false;
    _folder.write("rules/50-probe.rules", kProbeRule);
    const std::string noRules = _folder.file("no-rules");
    std::string output;
    if (runCommand("mkdir '" + noRules + "' && mount -t tmpfs sandbox /run && mount -t tmpfs sandbox /media" +
                       " && mount --bind '" + _folder.file("rules") + "' /usr/lib/udev/rules.d" +
                       " && mount --bind '" + noRules + "' /etc/udev/rules.d",
                   &output) != 0) {
        _unavailableReason = "cannot prepare the daemons' folders: " + output;
        return false;
    }
    if (!_deviceManager.start({kDeviceManagerDaemon}, _folder.file("udevd.log")) ||
        !waitForPath("/run/udev/control")) {
        _unavailableReason = "the device manager did not start: " + _deviceManager.log();
        return false;
    }
    if (withPolicyService && !startPolicyService(allowedUser))
        return false;
    return _service.start({kServiceDaemon}, _folder.file("udisksd.log")) &&
           PrivateSystemBus::waitForName("org.freedesktop.UDisks2");
}

bool DiskServiceSandbox::startPolicyService(const std::string& allowedUser) {
    // The rules folder stands in for the machine's own; the service reads it
    // as its own user.
    const std::string rules = _folder.file("policy-rules");
    std::string output;
    if (runCommand("mkdir -m 755 '" + rules + "' && mount --bind '" + rules + "' /etc/polkit-1/rules.d",
                   &output) != 0) {
        _unavailableReason = "cannot prepare the authorisation rules: " + output;
        return false;
    }
    if (!allowedUser.empty())
        _folder.write("policy-rules/50-allow.rules", allowingRule(allowedUser));
    if (!_policyService.start({kPolicyDaemon, "--no-debug"}, _folder.file("polkitd.log")) ||
        !PrivateSystemBus::waitForName("org.freedesktop.PolicyKit1")) {
        _unavailableReason = "the authorisation service did not start: " + _policyService.log();
        return false;
    }
    return true;
}

std::string DiskServiceSandbox::setUpLoop(const std::string& image, std::string& failure) {
    // gdbus passes its descriptor 7, the image opened for reading and writing.
    if (callService("/org/freedesktop/UDisks2/Manager", "Manager.LoopSetup",
                    std::string("7 ") + kNoInteraction + " 7<>'" + image + "'", failure, "") != 0)
        return "";
    const std::string blockObject = firstQuoted(failure);
    _loopDevices.emplace_back(deviceNodeOf(blockObject), image);
    return blockObject;
}

std::string DiskServiceSandbox::mount(const std::string& blockObject, std::string& failure,
                                      const std::string& user) {
    // The service learns of the file system from the device manager's probe,
    // a moment after the loop device appeared.
    const auto deadline = std::chrono::steady_clock::now() + kStartTime;
    while (callService(blockObject, "Filesystem.Mount", kNoInteraction, failure, user) != 0) {
        if (failure.find("No such interface") == std::string::npos ||
            std::chrono::steady_clock::now() > deadline)
            return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string mountPoint = firstQuoted(failure);
    // Once nothing holds it any more (unmounted, or the namespace gone with
    // a test that crashed), the loop device lets its image go by itself.
    std::string answer;
    if (callService(blockObject, "Loop.SetAutoclear", std::string("true ") + kNoInteraction, answer, "") !=
        0) {
        failure = answer;
        return "";
    }
    return mountPoint;
}

} // namespace ZK::Test
