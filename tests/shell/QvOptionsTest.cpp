/*
 * Tests QvOptions::parse, which reads an argument list with no program name into fields and
 * returns false with a reason when it refuses. A parameterised suite gives each refused command
 * line together with the exact reason expected; RefusedCommandLineName turns each case's name into
 * its test name. Two more tests check the defaults of an empty command line and a line that sets
 * every option, which together mark the ranges the parser accepts.
 */
#include "QvOptions.h"
#include "RefusedCommandLine.h"

#include <gtest/gtest.h>

namespace {

using ZK::Test::RefusedCommandLine;
using RefusedCase = RefusedCommandLine;

class QvOptionsRefused : public ::testing::TestWithParam<RefusedCommandLine> {};

TEST_P(QvOptionsRefused, GivesTheReason) {
    QvOptions options;
    std::string error;
    // The reason must match exactly, because the server prints it in front of its usage text.
    EXPECT_FALSE(options.parse(GetParam().arguments, error));
    EXPECT_EQ(GetParam().reason, error);
}

// Bounds set by these cases and ReadsEveryOption: ports 0 to 65535, a stall timeout of 1 to
// 3600000 ms, and a queue mark that takes 65536 but not 9999999999999. Log levels are matched
// case-sensitively. An option that needs a value and comes last is refused as missing, even after
// other valid options.
INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, QvOptionsRefused,
    ::testing::Values(
        RefusedCase{"UnknownOption", {"--bogus"}, "unknown option: --bogus"},
        RefusedCase{"StrayArgument", {"stray"}, "unexpected argument: stray"},
        RefusedCase{"MissingPort", {"--http-port"}, "--http-port: missing value"},
        RefusedCase{"PortAboveRange", {"--http-port", "65536"}, "--http-port: bad value '65536'"},
        RefusedCase{"NegativePort", {"--ws-port", "-1"}, "--ws-port: bad value '-1'"},
        RefusedCase{"PortWithLetters", {"--ws-port", "80a"}, "--ws-port: bad value '80a'"},
        RefusedCase{"HugePort",
                    {"--http-port", "99999999999999999999"},
                    "--http-port: bad value '99999999999999999999'"},
        RefusedCase{"EmptyContent", {"--content", ""}, "--content: bad value ''"},
        RefusedCase{"MissingPipe", {"--no-http", "--pipe"}, "--pipe: missing value"},
        RefusedCase{"UnknownLogLevel", {"--log-level", "verbose"}, "--log-level: bad value 'verbose'"},
        RefusedCase{"LogLevelCase", {"--log-level", "DEBUG"}, "--log-level: bad value 'DEBUG'"},
        RefusedCase{"ZeroStallTimeout", {"--stall-timeout", "0"}, "--stall-timeout: bad value '0'"},
        RefusedCase{"StallTimeoutAboveAnHour",
                    {"--stall-timeout", "3600001"},
                    "--stall-timeout: bad value '3600001'"},
        RefusedCase{"NegativeQueueMark", {"--ws-queue-mark", "-5"}, "--ws-queue-mark: bad value '-5'"},
        RefusedCase{"HugeQueueMark",
                    {"--ws-queue-mark", "9999999999999"},
                    "--ws-queue-mark: bad value '9999999999999'"}),
    ZK::Test::RefusedCommandLineName());

// Every transport and background logging are on by default, and every other value is zero or
// empty.
TEST(QvOptions, DefaultsEnableEveryTransportOnSystemPorts) {
    QvOptions options;
    std::string error;
    ASSERT_TRUE(options.parse({}, error));
    EXPECT_TRUE(options.http && options.websocket && options.pipe);
    EXPECT_FALSE(options.help);
    EXPECT_EQ(0, options.httpPort);
    EXPECT_EQ(0, options.wsPort);
    EXPECT_TRUE(options.contentRoot.empty());
    EXPECT_TRUE(options.pipePath.empty());
    EXPECT_TRUE(options.logInBackground);
    EXPECT_TRUE(options.logLevel.empty());
    EXPECT_EQ(0u, options.stallTimeoutMs);
    EXPECT_EQ(0u, options.wsQueueMark);
}

// The order here sets values before the --no-* flags, which turn all three transports off, and
// --log-sync clears logInBackground.
TEST(QvOptions, ReadsEveryOption) {
    QvOptions options;
    std::string error;
    ASSERT_TRUE(
        options.parse({"--content", "/srv/app", "--http-port", "65535", "--ws-port", "0", "--pipe",
                       "/run/x/pipe", "--no-http", "--no-ws", "--no-pipe", "--help", "--log-sync",
                       "--log-level", "warning", "--stall-timeout", "2500", "--ws-queue-mark", "65536"},
                      error))
        << error;
    EXPECT_EQ("/srv/app", options.contentRoot);
    EXPECT_EQ(65535, options.httpPort);
    EXPECT_EQ(0, options.wsPort);
    EXPECT_EQ("/run/x/pipe", options.pipePath);
    EXPECT_FALSE(options.http || options.websocket || options.pipe);
    EXPECT_TRUE(options.help);
    EXPECT_FALSE(options.logInBackground);
    EXPECT_EQ("warning", options.logLevel);
    EXPECT_EQ(2500u, options.stallTimeoutMs);
    EXPECT_EQ(65536u, options.wsQueueMark);
}

} // namespace
