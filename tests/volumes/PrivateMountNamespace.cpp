/*
 * Lets a test rerun itself in a child copy of the test executable inside a private mount
 * namespace, with an environment variable marking the copy. runCommand runs shell lines through
 * popen. The rerun is limited to the current test, and its gtest output is read back for a pass
 * line or a skip reason. LoopMountTest checks, in the copy only, that loop images can be made, and
 * on tear down unmounts whatever the test recorded.
 */
#include "PrivateMountNamespace.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace ZK::Test {

namespace {

const char* const kNamespaceVariable = "ZK_TEST_PRIVATE_MOUNT_NAMESPACE";

// gtest prints a skip as "file:line: Skipped", the reason, then the
// "[  SKIPPED ]" line.
std::string skipReasonIn(const std::string& output) {
    const size_t marker = output.find("[  SKIPPED ]");
    if (marker == std::string::npos)
        return "";
    const std::string skipped = "Skipped\n";
    const size_t reason = output.rfind(skipped, marker);
    // With no "Skipped" line before the marker, or no text between them, a generic reason is
    // given. For "a.cpp:5: Skipped\nno loop\n[  SKIPPED ]" the reason is "no loop": the -1 drops
    // the line break before the marker.
    if (reason == std::string::npos || marker <= reason + skipped.size())
        return "skipped inside the private mount namespace";
    return output.substr(reason + skipped.size(), marker - reason - skipped.size() - 1);
}

// Lines of /proc/filesystems: an optional "nodev", a tab, the name.
bool fileSystemKnown(const std::string& fsType) {
    std::ifstream filesystems("/proc/filesystems");
    std::string line;
    while (std::getline(filesystems, line)) {
        // A line without a tab gives npos, and npos + 1 wraps to 0, so the whole line is compared.
        if (line.substr(line.find('\t') + 1) == fsType)
            return true;
    }
    return false;
}

} // namespace

int runCommand(const std::string& command, std::string* output) {
    // Standard error is merged in, so a failing tool's message reaches output.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::array<char, 4096> buffer;
    size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        if (output != nullptr)
            output->append(buffer.data(), count);
    }
    const int status = ::pclose(pipe);
    // Any status that is not a normal exit, such as death by a signal, gives -1, the same as a
    // failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool insidePrivateMountNamespace() {
    const char* value = std::getenv(kNamespaceVariable);
    return value != nullptr && std::string(value) == "1";
}

NamespaceRun runCurrentTestInPrivateMountNamespace() {
    NamespaceRun run;
    std::string probe;
    // A trial unshare first, so that being unable to make a namespace becomes a skip carrying its
    // output rather than a failed rerun.
    if (runCommand("unshare -m --propagation private true", &probe) != 0) {
        run.skipReason = "cannot make a private mount namespace here (unshare -m): " + probe;
        return run;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::error_code error;
    // The copy is the same executable, read from /proc/self/exe, and the filter limits it to this
    // one test.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    const std::string command = std::string("env ") + kNamespaceVariable +
                                "=1 unshare -m --propagation private '" + self + "' --gtest_filter='" +
                                test->test_suite_name() + "." + test->name() + "'";
    const int status = runCommand(command, &run.output);
    run.skipReason = skipReasonIn(run.output);
    // A skip inside also exits 0, but then no "1 test" passed line appears; it is reported through
    // skipReason instead.
    run.passed = status == 0 && run.output.find("[  PASSED  ] 1 test") != std::string::npos;
    return run;
}

std::string loopMountUnavailableReason(const char* fsType) {
    std::string output;
    // losetup -f prints the first free loop device and fails when there is none.
    if (runCommand("losetup -f", &output) != 0)
        return "no free loop device (losetup -f): " + output;
    if (!fileSystemKnown(fsType))
        return std::string("the kernel does not mount ") + fsType + " (/proc/filesystems)";
    const std::string mkfs = std::string("mkfs.") + fsType;
    if (runCommand("command -v " + mkfs) != 0)
        return mkfs + " is not installed (scripts/test-packages.txt)";
    return "";
}

void LoopMountTest::skipUnlessLoopMounts(std::initializer_list<const char*> fsTypes) {
    // Outside the namespace nothing is checked, because the test body reruns itself in the copy
    // and the checks happen there.
    if (!insidePrivateMountNamespace())
        return;
    for (const char* fsType : fsTypes) {
        const std::string reason = loopMountUnavailableReason(fsType);
        if (!reason.empty())
            GTEST_SKIP() << reason;
    }
}

void LoopMountTest::TearDown() {
    for (const std::string& mountPoint : _mounted) {
        // The loop repeats because one point may hold several stacked mounts; each lazy umount
        // takes off the top one even while it is busy.
        while (isMounted(mountPoint))
            runCommand("umount -l '" + mountPoint + "'");
    }
}

bool LoopMountTest::isMounted(const std::string& mountPoint) {
    return runCommand("mountpoint -q '" + mountPoint + "'") == 0;
}

} // namespace ZK::Test
