/*
 * Reruns a single gtest test in a fresh copy of the test executable with extra environment
 * variables, so code that reads the environment only once per process still sees them. runInChild
 * rebuilds the environment so the given variables and the markers replace any inherited ones, then
 * starts /proc/self/exe filtered to the current test, optionally through a launcher, and returns
 * the child's exit status. In the child, a marker makes isChild true, and when asked, a static
 * object drops root before any test runs. The file also waits for and parses the zero-separated
 * records that files_argv_recorder writes.
 */
#include "ChildTest.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace fs = boost::filesystem;

namespace ZK::Test {
namespace {

const char* const kChildMarker = "ZK_FILES_CHILD";
const char* const kUnprivilegedMarker = "ZK_FILES_CHILD_UNPRIVILEGED";
// The ID used for both the group and the user when dropping root.
const uid_t kNobody = 65534;

// Drops root before any test of the child runs.
struct Unprivileged {
    Unprivileged() {
        // The order matters: supplementary groups and the gid can only be changed while still
        // root, so setuid comes last. Any failure aborts, so no test in the child runs as root.
        if (std::getenv(kUnprivilegedMarker) && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            std::abort();
    }
} unprivileged;

} // namespace

bool isChild() {
    return std::getenv(kChildMarker) != nullptr;
}

int runInChild(const Environment& environment, bool asUnprivileged,
               const std::vector<std::string>& launcher) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    Environment all = environment;
    all.emplace_back(kChildMarker, "1");
    if (asUnprivileged)
        all.emplace_back(kUnprivilegedMarker, "1");
    std::vector<std::string> texts;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        // An inherited variable is dropped whenever a variable of the same name is being set here,
        // so each name appears only once.
        for (const auto& entry : all)
            replaced = replaced || entry.first == name;
        if (!replaced)
            texts.push_back(text);
    }
    for (const auto& entry : all)
        texts.push_back(entry.first + "=" + entry.second);
    std::vector<char*> envp;
    for (std::string& text : texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> words = launcher;
    words.push_back(fs::read_symlink("/proc/self/exe").string());
    words.push_back(filter);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    // A child ended by a signal, or a failed wait, gives -1, the same as a failed spawn.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool waitForFile(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Recording readRecording(const std::string& path) {
    const std::string text = readFile(path);
    Recording recording;
    std::size_t start = 0;
    bool first = true;
    // Only pieces ended by a zero byte count, and the first piece is the folder; any text after
    // the last zero byte is ignored.
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        std::string piece = text.substr(start, end - start);
        if (first)
            recording.folder = piece;
        else
            recording.arguments.push_back(piece);
        first = false;
    }
    return recording;
}

std::string recorderProgram() {
    return ZK_TEST_BIN_DIR "/files_argv_recorder";
}

} // namespace ZK::Test
