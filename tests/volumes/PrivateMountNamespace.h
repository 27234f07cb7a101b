#pragma once

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace ZK::Test {

// Runs a shell command line made by the test (fixed tools, paths of the
// test's own temporary folder); returns its exit status, its output in
// output when given.
int runCommand(const std::string& command, std::string* output = nullptr);

// True in the copy of the test executable that runs inside a private mount
// namespace.
bool insidePrivateMountNamespace();

// What the run of one test in a private mount namespace gave.
struct NamespaceRun {
    // Set when the test could not run there, with the reason.
    std::string skipReason;
    bool passed = false;
    std::string output;
};

// Runs the current test again in this executable under
// `unshare -m --propagation private`, so its mounts are seen by no one else.
NamespaceRun runCurrentTestInPrivateMountNamespace();

// Why loop images cannot be made and mounted here (no loop device, a missing
// tool, a file system the kernel lacks); empty when they can.
std::string loopMountUnavailableReason(const char* fsType);

// A test that mounts loop images in its private mount namespace: skipped
// there when images of its file systems cannot be mounted, and whatever it
// left mounted is unmounted before its folder goes.
class LoopMountTest : public ::testing::Test {
protected:
    // Call from SetUp.
    void skipUnlessLoopMounts(std::initializer_list<const char*> fsTypes);
    void TearDown() override;
    void rememberMount(const std::string& mountPoint) { _mounted.push_back(mountPoint); }
    static bool isMounted(const std::string& mountPoint);

private:
    std::vector<std::string> _mounted;
};

} // namespace ZK::Test

// Outside the namespace: re-runs the current test inside it and reports its
// outcome (a skip there is a skip here, with the reason); inside: carries on.
#define ZK_RUN_IN_PRIVATE_MOUNT_NAMESPACE()                                                                  \
    if (!::ZK::Test::insidePrivateMountNamespace()) {                                                        \
        const ::ZK::Test::NamespaceRun run = ::ZK::Test::runCurrentTestInPrivateMountNamespace();            \
        if (!run.skipReason.empty())                                                                         \
            GTEST_SKIP() << run.skipReason;                                                                  \
        EXPECT_TRUE(run.passed) << run.output;                                                               \
        return;                                                                                              \
    }
