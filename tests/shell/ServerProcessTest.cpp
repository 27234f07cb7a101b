#include "ServerProcess.h"

#include "support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>

namespace {

using ZK::Test::ServerProcess;

// Every server line: "%y-%m-%d %H:%M:%S " + level tag + component + ": ".
const std::regex kLogLine(R"(\d{2}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[(DBG|INF|WRN|ERR|CRT)\] [A-Za-z]+: .*)");

// Options that keep a run from touching anything but the loopback ports.
std::vector<std::string> quietTransports() {
    return {"--no-ws", "--no-pipe"};
}

class ServerSignals : public ::testing::TestWithParam<int> {};

TEST_P(ServerSignals, SignalStopsTheServerAndExitsZero) {
    ServerProcess server(quietTransports());
    ASSERT_TRUE(server.waitForLine("Application server started"));
    server.sendSignal(GetParam());
    EXPECT_EQ(0, server.finish()) << server.errorText();

    const std::vector<std::string>& lines = server.outputLines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
    EXPECT_THAT(
        lines, ::testing::IsSupersetOf({::testing::EndsWith(" [INF] AppSvr: Initializing application server"),
                                        ::testing::EndsWith(" [INF] AppSvr: Stopping services")}));
    // The job system is shut down after the server, before the process ends.
    const auto stopping = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("AppSvr: Stopping services") != std::string::npos;
    });
    EXPECT_NE(lines.end(), std::find_if(stopping, lines.end(), [](const std::string& line) {
                  return line.find("Job: JobManager shutting down...") != std::string::npos;
              }));
    EXPECT_EQ("", server.errorText());
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, ServerSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

struct RefusedRun {
    std::vector<std::string> arguments;
    std::string reason;
};

class ServerRefusesCommandLine : public ::testing::TestWithParam<RefusedRun> {};

TEST_P(ServerRefusesCommandLine, ExitsWith255AndTheUsageWithoutCreatingTheServer) {
    ServerProcess server(GetParam().arguments);
    EXPECT_EQ(255, server.finish());
    EXPECT_EQ(0u,
              server.errorText().find("quorvane-server: " + GetParam().reason + "\nusage: quorvane-server"))
        << server.errorText();
    // No server was created, so it logged nothing.
    EXPECT_THAT(server.outputLines(), ::testing::Each(::testing::Not(::testing::HasSubstr("AppSvr"))));
}

INSTANTIATE_TEST_SUITE_P(BadCommandLines, ServerRefusesCommandLine,
                         ::testing::Values(RefusedRun{{"--bogus"}, "unknown option: --bogus"},
                                           RefusedRun{{"--http-port", "http"},
                                                      "--http-port: bad value 'http'"},
                                           RefusedRun{{"--content", "/nonexistent/quorvane"},
                                                      "--content: not a folder: /nonexistent/quorvane"}));

TEST(Server, HelpPrintsTheUsageAndExitsZeroWithoutServing) {
    ServerProcess server({"--help"});
    EXPECT_EQ(0, server.finish());
    EXPECT_THAT(server.outputLines(), ::testing::Contains("usage: quorvane-server [options]"));
    EXPECT_THAT(server.outputLines(), ::testing::Each(::testing::Not(::testing::HasSubstr("AppSvr"))));
    EXPECT_EQ("", server.errorText());
}

TEST(Server, WithoutWebTransportsItStartsWithoutPorts) {
    ServerProcess server({"--no-http", "--no-ws", "--no-pipe"});
    std::string line;
    ASSERT_TRUE(server.waitForLine("Application server started", &line));
    EXPECT_NE(std::string::npos, line.find("] AppSvr: Application server started w/o web ports"));
    server.sendSignal(SIGINT);
    EXPECT_EQ(0, server.finish());
    for (const std::string& output : server.outputLines())
        EXPECT_EQ(std::string::npos, output.find("Client URL")) << output;
}

} // namespace
