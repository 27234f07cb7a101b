/*
 * Tests the logger's line format, component lookup and release, output routing, level filtering,
 * quoting of names for logs, and log file rotation. Most tests take a fresh Logger, get a
 * component by name and read what it wrote. The output comes from standard output captured by
 * gtest, from an ostringstream set as the component's output, or from a file in a temporary folder
 * read back whole. Lines are matched against regular expressions for the local-time prefix, the
 * level tag and the component name.
 */
#include "LogLines.h"
#include "support/TempDir.h"
#include <ZKFramework/Logging/LogFile.h>
#include <ZKFramework/Logging/LogTexts.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Logging/QuotedForLog.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using ZK::Logger;
using ZK::LoggingComponent;
using ZK::quotedForLog;
using ZK::Test::lines;
using ZK::Test::readFile;
using ZK::Test::TempDir;

// Pins each fixed text to its bytes, so any change to a tag, the timestamp format or the rotation
// suffix fails here.
TEST(LogTexts, EachFixedTextKeepsItsBytes) {
    namespace LogText = ZK::LogText;
    const std::pair<const char*, const char*> cases[] = {
        {LogText::TimestampFormat, "%y-%m-%d %H:%M:%S "},
        {LogText::DebugTag, "[DBG] "},
        {LogText::InfoTag, "[INF] "},
        {LogText::WarningTag, "[WRN] "},
        {LogText::ErrorTag, "[ERR] "},
        {LogText::CriticalTag, "[CRT] "},
        {LogText::NameSeparator, ": "},
        {LogText::CannotConstruct, "Could not construct logger"},
        {LogText::AssertComponent, "Assert"},
        {LogText::RotatedSuffix, "_1."},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(std::string(bytes), text);
}

TEST(Logger, PrefixHasLocalTimeLevelTagAndComponentName) {
    Logger logger;
    LoggingComponent* log = logger.getComponent("Job");
    // The stream-taking level methods write only the prefix into the given stream and return it,
    // so the caller appends the message. The pointer-to-member table runs all five levels through
    // one loop.
    const std::pair<std::ostream& (LoggingComponent::*)(std::ostream&) const, const char*> levels[] = {
        {&LoggingComponent::debug, ZK::LogText::DebugTag},
        {&LoggingComponent::info, ZK::LogText::InfoTag},
        {&LoggingComponent::warning, ZK::LogText::WarningTag},
        {&LoggingComponent::error, ZK::LogText::ErrorTag},
        {&LoggingComponent::critical, ZK::LogText::CriticalTag},
    };
    for (const auto& [level, tag] : levels) {
        std::ostringstream line;
        (log->*level)(line) << "JobManager initialized";
        // The tag's square brackets are escaped with a backslash before joining the pattern;
        // unescaped they would form a character class.
        EXPECT_TRUE(std::regex_match(line.str(),
                                     std::regex(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d )" +
                                                std::regex_replace(tag, std::regex(R"([\[\]])"), R"(\$&)") +
                                                "Job: JobManager initialized")))
            << line.str();
    }
}

// write adds exactly one newline, both to a line built with a prefix and to plain text.
TEST(Logger, ConsoleLinesEndWithExactlyOneNewline) {
    Logger logger;
    LoggingComponent* log = logger.getComponent("AppSvr");
    testing::internal::CaptureStdout();
    std::ostringstream line;
    log->info(line) << "Stopping services";
    log->write(line.str());
    log->write("second");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, line.str() + "\nsecond\n");
}

// Setting a default file after a component exists does not move that component. It keeps writing
// to the console, and the file is never created.
TEST(Logger, SameNameGivesSameComponentAndKeepsItsOutput) {
    TempDir dir;
    Logger logger;
    LoggingComponent* first = logger.getComponent("AppSvr");
    logger.setDefaultLogFile(dir.file("all.log"));
    EXPECT_EQ(logger.getComponent("AppSvr"), first);
    testing::internal::CaptureStdout();
    first->write("still console");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still console\n");
    EXPECT_FALSE(boost::filesystem::exists(dir.file("all.log")));
}

// Release takes a name or a pointer. An unknown name, a null pointer and a second release by name
// return false, and getComponent afterwards makes a new component at a different address.
TEST(Logger, ReleaseDestroysForEveryoneAndUnknownNamesReturnFalse) {
    Logger logger;
    EXPECT_FALSE(logger.releaseComponent("never"));
    EXPECT_FALSE(logger.releaseComponent(static_cast<LoggingComponent*>(nullptr)));
    LoggingComponent* log = logger.getComponent("WSSVR");
    EXPECT_TRUE(logger.releaseComponent(log));
    EXPECT_FALSE(logger.releaseComponent("WSSVR"));
    LoggingComponent* fresh = logger.getComponent("WSSVR");
    EXPECT_NE(fresh, nullptr);
    EXPECT_NE(fresh, log);
}

// A released component still lives while the logger does, so a held pointer writes its line to the
// console.
TEST(Logger, ReleasedComponentStaysUsableByItsHolders) {
    Logger logger;
    LoggingComponent* held = logger.getComponent("Pipe");
    ASSERT_TRUE(logger.releaseComponent("Pipe"));
    testing::internal::CaptureStdout();
    held->warning("after release");
    EXPECT_TRUE(
        std::regex_match(testing::internal::GetCapturedStdout(),
                         std::regex(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d \[WRN\] Pipe: after release\n)")));
}

// The variadic forms stream each argument in turn and add no separators between them.
TEST(Logger, OneLineFormStreamsItsArgumentsInOrder) {
    Logger logger;
    LoggingComponent* log = logger.getComponent("AppSvr");
    testing::internal::CaptureStdout();
    log->info("Application server started on ports http: ", 40123, ", ws: ", 40124u);
    log->error("code ", -1, ' ', std::string("text"));
    std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(out[0], std::regex(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d \[INF\] AppSvr: )"
                                            R"(Application server started on ports http: 40123, ws: 40124)")))
        << out[0];
    EXPECT_TRUE(std::regex_match(out[1], std::regex(R"(.* \[ERR\] AppSvr: code -1 text)"))) << out[1];
}

// Parent folders are created, and two components given one path share one stream, so the 400 lines
// from two threads must all be whole.
TEST(Logger, ComponentFileCreatesFoldersAndTwoComponentsShareOneStream) {
    TempDir dir;
    Logger logger;
    std::string path = dir.file("deep/er/server.log");
    logger.setComponentLogFile("Job", path);
    logger.setComponentLogFile("Pipe", path);
    LoggingComponent* job = logger.getComponent("Job");
    LoggingComponent* pipe = logger.getComponent("Pipe");
    std::vector<std::thread> writers;
    for (LoggingComponent* log : {job, pipe})
        writers.emplace_back([log] {
            for (int i = 0; i < 200; ++i) {
                std::ostringstream line;
                log->info(line) << "line " << i << " of " << log->getName();
                log->write(line.str());
            }
        });
    for (auto& writer : writers)
        writer.join();
    auto written = lines(readFile(path));
    ASSERT_EQ(written.size(), 400u);
    // .{18} covers the timestamp prefix: eight date characters, a space, eight time characters and
    // a space.
    for (const auto& line : written) // lines interleave whole
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(.{18}\[INF\] (Job|Pipe): line \d+ of (Job|Pipe))")))
            << line;
}

TEST(Logger, RouteToConsoleOverridesAConfiguredFile) {
    TempDir dir;
    Logger logger;
    logger.setDefaultLogFile(dir.file("all.log"));
    LoggingComponent* pipe = logger.getComponent("Pipe");
    // routeToConsole returns the component it moved, here the one already handed out.
    EXPECT_EQ(logger.routeToConsole("Pipe"), pipe);
    testing::internal::CaptureStdout();
    pipe->write("to console");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to console\n");
}

// A path with no folder, and a path whose parent is a regular file, both fall back to standard
// output. The bare name must not appear in the working folder either.
TEST(Logger, PathsWithoutFolderOrUnwritableFolderFallBackToStandardOutput) {
    TempDir dir;
    dir.write("blocker", "a file where a folder should be");
    for (std::string path : {std::string("bare.log"), dir.file("blocker/sub/x.log")}) {
        Logger logger;
        logger.setDefaultLogFile(path);
        LoggingComponent* log = logger.getComponent("AppSvr");
        testing::internal::CaptureStdout();
        log->write("fallback");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "fallback\n") << path;
    }
    EXPECT_FALSE(boost::filesystem::exists("bare.log"));
}

TEST(Logger, LinesBelowTheLevelAreLeftOutAndLevelsParseByName) {
    const struct {
        const char* name;
        ZK::LogLevel level;
        const char* written; // the tags that stay, in order
    } cases[] = {
        {"debug", ZK::LogLevel::Debug, "DBG INF WRN ERR CRT"},
        {"info", ZK::LogLevel::Info, "INF WRN ERR CRT"},
        {"warning", ZK::LogLevel::Warning, "WRN ERR CRT"},
        {"error", ZK::LogLevel::Error, "ERR CRT"},
        {"critical", ZK::LogLevel::Critical, "CRT"},
    };
    for (const auto& c : cases) {
        ZK::LogLevel parsed = ZK::LogLevel::Debug;
        // Each name parses to its level, and that level keeps only lines at it or above.
        ASSERT_TRUE(Logger::parseLevel(c.name, parsed)) << c.name;
        EXPECT_EQ(c.level, parsed) << c.name;
        Logger logger;
        logger.setLevel(parsed);
        LoggingComponent* log = logger.getComponent("Levels");
        std::ostringstream out;
        ZK::Mutex lock;
        log->setOutput(&out, &lock);
        log->debug("x");
        log->info("x");
        log->warning("x");
        log->error("x");
        log->critical("x");
        std::string tags;
        for (const std::string& line : lines(out.str()))
            tags += (tags.empty() ? "" : " ") + line.substr(19, 3);
        EXPECT_EQ(c.written, tags) << c.name;
    }
    // Rejected names leave the output variable as it was; parsing is exact and case sensitive, so
    // trailing spaces and upper case fail.
    ZK::LogLevel untouched = ZK::LogLevel::Error;
    for (const char* bad : {"", "DEBUG", "verbose", "info "})
        EXPECT_FALSE(Logger::parseLevel(bad, untouched)) << bad;
    EXPECT_EQ(ZK::LogLevel::Error, untouched);
    // This build has assertions on: every line is written by default.
    EXPECT_EQ(ZK::LogLevel::Debug, Logger().getLevel());
}

// A stream that says when it is deleted.
class WatchedStream : public std::ostringstream {
public:
    // Copies its text into the caller's string when destroyed, because the test can only look
    // after the stream is gone.
    explicit WatchedStream(std::string& text, bool& deleted) : _text(text), _deleted(deleted) {}
    ~WatchedStream() override {
        _text = str();
        _deleted = true;
    }

private:
    std::string& _text;
    bool& _deleted;
};

TEST(Logger, AnAdoptedOutputGetsItsLinesAndGoesWithTheComponentOrTheNextOutput) {
    // Before the logger: its components' streams write them when they go.
    std::string first, second;
    bool firstDeleted = false, secondDeleted = false;
    Logger logger;
    LoggingComponent* log = logger.getComponent("Host");
    // adoptOutput takes ownership: adopting a second stream deletes the first, which by then holds
    // its line.
    log->adoptOutput(new WatchedStream(first, firstDeleted));
    log->info("to the first");
    log->adoptOutput(new WatchedStream(second, secondDeleted));
    EXPECT_TRUE(firstDeleted);
    EXPECT_NE(std::string::npos, first.find("[INF] Host: to the first\n")) << first;
    log->info("to the second");
    EXPECT_FALSE(secondDeleted);
    ASSERT_TRUE(logger.releaseComponent("Host"));
    EXPECT_FALSE(secondDeleted); // released components stay usable until the logger goes
    // The flag is reset so that the next block shows deletion by the logger's destructor alone.
    firstDeleted = false;
    {
        Logger other;
        other.getComponent("Host")->adoptOutput(new WatchedStream(first, firstDeleted));
    }
    EXPECT_TRUE(firstDeleted);
}

// Control bytes, DEL, C1 controls and bytes that are not valid UTF-8 become \x escapes with
// lower-case hex. Valid UTF-8 sequences stay as they are.
TEST(QuotedForLog, EscapesWhatCouldBreakALineOrReachTheTerminal) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"/home/me/plain name.txt", R"("/home/me/plain name.txt")"},
        {"say \"hi\" \\ back", R"("say \"hi\" \\ back")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {"\0\x01\x1B[31m\x1F\x7F"s, R"("\x00\x01\x1b[31m\x1f\x7f")"},
        // UTF-8 stays readable, C1 controls (CSI here) do not pass.
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0\""},
        {"\xC2\x9B"
         "31m \xC2\x85",
         R"("\xc2\x9b31m \xc2\x85")"},
        // Bytes that are not UTF-8, a cut sequence and an encoded surrogate.
        {"\xFF\xC3 \xE2\x82 \xED\xA0\x80", R"("\xff\xc3 \xe2\x82 \xed\xa0\x80")"},
    };
    for (const auto& [name, quoted] : cases) {
        EXPECT_EQ(quotedForLog(name), quoted);
        // The same escapes without the quotes, where the double quote needs
        // none.
        std::string unquoted = quoted.substr(1, quoted.size() - 2);
        // After the erase the quote sits at at, so the next search, starting there, cannot match
        // the same pair again.
        for (std::size_t at = unquoted.find("\\\""); at != std::string::npos; at = unquoted.find("\\\"", at))
            unquoted.erase(at, 1);
        EXPECT_EQ(ZK::escapedForLog(name), unquoted) << quoted;
    }
}

// A name holding a newline, a line made to look like a log line, and control and invalid bytes
// still gives exactly one line. Neither raw control byte reaches the file.
TEST(QuotedForLog, ANameCannotForgeALogLine) {
    TempDir dir;
    Logger logger;
    const std::string path = dir.file("names.log");
    logger.setComponentLogFile("Files", path);
    LoggingComponent* log = logger.getComponent("Files");
    const std::string name = "/tmp/x\n26-01-01 00:00:00 [CRT] Files: forged\x1B]0;title\x07\xFF";
    log->info("Copied ", quotedForLog(name), " to ", quotedForLog("/tmp/y"));
    const std::string text = readFile(path);
    const std::vector<std::string> written = lines(text);
    ASSERT_EQ(written.size(), 1u) << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
    EXPECT_TRUE(std::regex_match(written[0], std::regex(R"(.{18}\[INF\] Files: Copied "/tmp/x\\n26-01-01 .*)"
                                                        R"(forged\\x1b\]0;title\\x07\\xff" to "/tmp/y")")))
        << written[0];
}

// The suffix "_1." replaces the last dot after the final separator, or is appended when there is
// none. A dot in a folder name does not count, and a backslash separator comes back as '/'.
TEST(LogFile, RotatedNames) {
    EXPECT_EQ(ZK::rotatedLogFileName("/var/logs/server.log"), "/var/logs/server_1.log");
    EXPECT_EQ(ZK::rotatedLogFileName("/var/logs/server"), "/var/logs/server_1.");
    EXPECT_EQ(ZK::rotatedLogFileName("C:\\logs\\server.log"), "C:\\logs/server_1.log");
    EXPECT_EQ(ZK::rotatedLogFileName("/var/log.d/server"), "/var/log.d/server_1.");
}

TEST(LogFile, RotatesOnlyAboveTheLimit) {
    TempDir dir;
    struct Case {
        std::uintmax_t size;
        bool rotated;
    };
    // A file of exactly kLogFileRotationSize bytes is appended to; one byte more is renamed to
    // server_1.log, and a new file is started.
    for (Case c : {Case{ZK::kLogFileRotationSize, false}, Case{ZK::kLogFileRotationSize + 1, true}}) {
        std::string path = dir.write("server.log", std::string(c.size, 'x'));
        // Removes the rotated file left by the previous case, so the check for it sees only this
        // case's rotation.
        boost::filesystem::remove(dir.file("server_1.log"));
        Logger logger;
        logger.setDefaultLogFile(path);
        logger.getComponent("AppSvr")->write("fresh");
        EXPECT_EQ(boost::filesystem::exists(dir.file("server_1.log")), c.rotated) << c.size;
        if (c.rotated) {
            EXPECT_EQ(boost::filesystem::file_size(dir.file("server_1.log")), c.size);
            EXPECT_EQ(readFile(path), "fresh\n");
        } else {
            // "fresh" and its newline add 6 bytes to the file that was not rotated.
            EXPECT_EQ(boost::filesystem::file_size(path), c.size + 6);
        }
    }
}

// Without an extension, the rotated name ends in a bare dot, and the original path starts over
// with only the new line.
TEST(LogFile, RotatesAFileWithoutExtensionToATrailingDot) {
    TempDir dir;
    std::string path = dir.write("server", std::string(ZK::kLogFileRotationSize + 1, 'x'));
    Logger logger;
    logger.setDefaultLogFile(path);
    logger.getComponent("Job")->write("after");
    EXPECT_TRUE(boost::filesystem::exists(dir.file("server_1.")));
    EXPECT_EQ(readFile(path), "after\n");
}

} // namespace
