// A started program gets nothing of the server's: no descriptor beyond 0 to
// 2, no ignored or blocked signal.

#include <ZKFramework/Platform/Spawn.h>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using ZK::Test::TempDir;

std::string reporterProgram() {
    return ZK_TEST_BIN_DIR "/platform_inheritance_reporter";
}

// Waits for the report (a generous bound for a loaded machine) and reads it.
std::string awaitReport(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Spawn, ProgramsStartWithNoDescriptorOrSignalStateOfOurs) {
    TempDir dir;
    // What a server holds: a descriptor opened without close-on-exec, a pipe,
    // ignored signals (SIGPIPE among them) and blocked ones.
    const int plain = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(plain, 3);
    int pipeEnds[2];
    ASSERT_EQ(0, ::pipe(pipeEnds));
    struct sigaction ignore = {}, savedPipe, savedUser;
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, ::sigaction(SIGPIPE, &ignore, &savedPipe));
    ASSERT_EQ(0, ::sigaction(SIGUSR1, &ignore, &savedUser));
    sigset_t blocked, savedMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(0, ::pthread_sigmask(SIG_BLOCK, &blocked, &savedMask));

    const std::string reportPath = dir.file("report");
    const bool started = ZK::Platform::spawnDetached(reporterProgram(), {reportPath}, dir.path());

    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    ::sigaction(SIGPIPE, &savedPipe, nullptr);
    ::sigaction(SIGUSR1, &savedUser, nullptr);
    ::close(plain);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    ASSERT_TRUE(started);
    const std::string report = awaitReport(reportPath);
    ASSERT_FALSE(report.empty()) << "the program did not report";
    std::istringstream lines(report);
    std::string line;
    int signalLines = 0;
    while (std::getline(lines, line)) {
        if (line.compare(0, 3, "fd ") == 0) {
            EXPECT_LE(std::stoi(line.substr(3)), 2) << report;
        } else {
            ++signalLines;
            EXPECT_EQ(std::string::npos, line.find_first_not_of("0", line.find_first_not_of(" \t", 7)))
                << report;
        }
    }
    EXPECT_EQ(2, signalLines) << report;
}

} // namespace
