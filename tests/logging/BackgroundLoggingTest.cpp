// Lines written from the logger's own thread: none lost, none reordered,
// whether the process stops the writer, flushes, or dies.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef __SANITIZE_ADDRESS__
#define ZK_TEST_ADDRESS_SANITIZER 1
#endif

#include "LogLines.h"
#include "support/TempDir.h"
#include <ZKFramework/Assert.h>
#include <ZKFramework/Logging/Logger.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iomanip>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using ZK::Logger;
using ZK::LoggingComponent;
using ZK::Test::lines;
using ZK::Test::readFile;
using ZK::Test::TempDir;

// Waits (at most 10 s) until the file holds text.
bool eventuallyContains(const std::string& path, const std::string& text) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readFile(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(BackgroundLogging, LinesOfManyThreadsArriveWholeAndInTheirOrder) {
    TempDir dir;
    Logger logger;
    const std::string path = dir.file("server.log");
    logger.setDefaultLogFile(path);
    logger.writeInBackground();
    const int threads = 4, perThread = 3000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&logger, t] {
            LoggingComponent* log = logger.getComponent(("T" + std::to_string(t)).c_str());
            for (int i = 0; i < perThread; ++i)
                log->debug("line ", i);
        });
    for (std::thread& writer : writers)
        writer.join();
    logger.stopWritingInBackground();

    std::vector<int> next(threads, 0);
    const std::regex format(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d \[DBG\] T(\d): line (\d+))");
    const std::vector<std::string> written = lines(readFile(path));
    ASSERT_EQ(written.size(), static_cast<std::size_t>(threads * perThread));
    for (const std::string& line : written) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, format)) << line;
        EXPECT_EQ(next[std::stoi(match[1])]++, std::stoi(match[2])) << line;
    }
}

TEST(BackgroundLogging, ALoneLineLeavesWithoutAnyoneFlushing) {
    TempDir dir;
    Logger logger;
    const std::string path = dir.file("server.log");
    logger.setDefaultLogFile(path);
    logger.writeInBackground();
    logger.getComponent("AppSvr")->info("alone");
    EXPECT_TRUE(eventuallyContains(path, "[INF] AppSvr: alone\n"));
}

TEST(BackgroundLogging, LinesStillLeaveAfterAFlushTookTheLineThatWokeTheThread) {
    // The shell flushes before it prints its usage: the line that woke the
    // thread is then often written before the thread runs, and the next
    // line must still wake it.
    TempDir dir;
    Logger logger;
    const std::string path = dir.file("server.log");
    logger.setDefaultLogFile(path);
    logger.writeInBackground();
    LoggingComponent* log = logger.getComponent("AppSvr");
    for (int i = 0; i < 50; ++i) {
        log->info("woke it ", i);
        logger.flush();
        log->info("then ", i);
        ASSERT_TRUE(eventuallyContains(path, "[INF] AppSvr: then " + std::to_string(i) + "\n")) << i;
    }
}

TEST(BackgroundLogging, FlushAndStopWriteAtOnceAndLinesGoOutAtOnceAfterwards) {
    TempDir dir;
    Logger logger;
    const std::string path = dir.file("server.log");
    logger.setDefaultLogFile(path);
    LoggingComponent* log = logger.getComponent("Job");
    logger.writeInBackground();
    log->info("first");
    logger.flush();
    EXPECT_EQ(1u, lines(readFile(path)).size());
    log->info("second");
    logger.stopWritingInBackground();
    EXPECT_EQ(2u, lines(readFile(path)).size());
    log->info("third");
    EXPECT_EQ(3u, lines(readFile(path)).size());
    // And back to the background.
    logger.writeInBackground();
    log->info("fourth");
    EXPECT_TRUE(eventuallyContains(path, "fourth"));
}

TEST(BackgroundLogging, OutputsSetFromOutsideStillGetTheirLinesAtOnce) {
    Logger logger;
    logger.writeInBackground();
    LoggingComponent* log = logger.getComponent("Pipe");
    std::ostringstream out;
    ZK::Mutex lock;
    log->setOutput(&out, &lock);
    log->warning("at once");
    EXPECT_NE(out.str().find("[WRN] Pipe: at once\n"), std::string::npos) << out.str();
}

// Prints itself by logging a line of its own, while its line is composed.
struct LoggingValue {
    LoggingComponent* log;
};
std::ostream& operator<<(std::ostream& out, const LoggingValue& value) {
    value.log->info("inner");
    return out << "value";
}

TEST(BackgroundLogging, EachLineStartsWithDefaultFormattingAndNestedLinesStayWhole) {
    Logger logger;
    LoggingComponent* log = logger.getComponent("Job");
    std::ostringstream out;
    ZK::Mutex lock;
    log->setOutput(&out, &lock);
    log->info("hex ", std::hex, std::setw(6), std::setfill('0'), 255, ' ', std::setprecision(2), 3.14159);
    log->info("plain ", 255, ' ', 3.14159);
    log->info("outer ", LoggingValue{log}, " done");
    const std::vector<std::string> written = lines(out.str());
    ASSERT_EQ(written.size(), 4u) << out.str();
    EXPECT_TRUE(std::regex_match(written[0], std::regex(R"(.* Job: hex 0000ff 3.1)"))) << written[0];
    EXPECT_TRUE(std::regex_match(written[1], std::regex(R"(.* Job: plain 255 3.14159)"))) << written[1];
    EXPECT_TRUE(std::regex_match(written[2], std::regex(R"(.* Job: inner)"))) << written[2];
    EXPECT_TRUE(std::regex_match(written[3], std::regex(R"(.* Job: outer value done)"))) << written[3];
}

// A pointer the compiler cannot prove null.
int* nullPointer() {
    static volatile std::uintptr_t address = 0;
    return reinterpret_cast<int*>(address);
}

// The process-wide logger writing in the background to a file, then the
// process dies the way named: the lines logged before are in the file.
void logThenDie(const std::string& path, void (*die)()) {
    ZK::setAssertionHandler(nullptr);
    Logger& logger = Logger::getInstance();
    logger.setComponentLogFile("LastWords", path);
    logger.writeInBackground();
    LoggingComponent* log = logger.getComponent("LastWords");
    for (int i = 0; i < 100; ++i)
        log->info("before the end ", i);
    die();
}

TEST(BackgroundLoggingDeathTest, LinesBeforeACrashTheProcessReportsAreWritten) {
    // Forked where it stands (the default style): the child writes to the
    // parent's file. Nothing else runs in this process then.
    const struct {
        const char* name;
        void (*die)();
        const char* report;
    } cases[] = {
        {"failed assertion", [] { ZK_ASSERT(1 + 1 == 3); }, "Assertion failed: 1 \\+ 1 == 3"},
        // On a thread of its own, where nothing catches it.
        {"uncaught exception", [] { std::thread([] { throw std::runtime_error("out of here"); }).join(); },
         "out of here"},
        // A fault on a thread of its own, as in a handler run by a worker:
        // the line reaches the file before the signal takes its course.
        {"segmentation fault", [] { std::thread([] { *nullPointer() = 1; }).join(); }, ""},
        {"abort", [] { std::abort(); }, ""},
#ifdef ZK_TEST_ADDRESS_SANITIZER
        // The sanitizer ends the process after its report.
        {"sanitizer report",
         [] {
             int* freed = new int[4];
             delete[] freed;
             *nullPointer() = freed[1];
         },
         "heap-use-after-free"},
#endif
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("last.log");
        EXPECT_DEATH(logThenDie(path, c.die), c.report) << c.name;
        const std::vector<std::string> written = lines(readFile(path));
        ASSERT_EQ(written.size(), 100u) << c.name;
        EXPECT_NE(written.back().find("[INF] LastWords: before the end 99"), std::string::npos) << c.name;
    }
}

} // namespace
