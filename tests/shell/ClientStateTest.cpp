// The token and the web ports kept between runs, so that an open page of the
// web client reconnects to a restarted server.
#include "support/PortHolder.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/stat.h>

namespace {

using ZK::Test::ServerProcess;
using ZK::Test::TempDir;

struct ClientAddress {
    std::string httpPort, wsPort, token;
};

// Runs the server without ports on its command line in runtimeFolder, reads
// what its client URL says, and stops it.
ClientAddress runOnce(const std::string& runtimeFolder, std::string* output = nullptr) {
    ServerProcess server({"--no-pipe"}, runtimeFolder);
    std::string line;
    EXPECT_TRUE(server.waitForLine("Client URL: ", &line));
    server.sendSignal(SIGINT);
    EXPECT_EQ(0, server.finish());
    if (output) {
        for (const std::string& read : server.outputLines())
            *output += read + "\n";
    }
    std::smatch match;
    if (!std::regex_search(line, match, std::regex("http_port=(\\d+)&ws_port=(\\d+).*#token=([0-9a-f]{32})")))
        return {};
    return {match[1], match[2], match[3]};
}

std::string stateFile(const TempDir& runtime) {
    return runtime.file("quorvane/client-state");
}

unsigned modeOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(ClientState, ARestartedServerKeepsItsTokenAndPorts) {
    TempDir runtime;
    const ClientAddress first = runOnce(runtime.path());
    ASSERT_FALSE(first.token.empty());
    EXPECT_EQ(0600u, modeOf(stateFile(runtime)));
    EXPECT_EQ(0700u, modeOf(runtime.file("quorvane")));
    const ClientAddress second = runOnce(runtime.path());
    EXPECT_EQ(first.token, second.token);
    EXPECT_EQ(first.httpPort, second.httpPort);
    EXPECT_EQ(first.wsPort, second.wsPort);
}

TEST(ClientState, AStateOthersMayReadIsReplacedNotReused) {
    TempDir runtime;
    const std::string planted(32, 'a');
    ::mkdir(runtime.file("quorvane").c_str(), 0700);
    runtime.write("quorvane/client-state", "token=" + planted + "\nhttp_port=0\nws_port=0\n");
    ::chmod(stateFile(runtime).c_str(), 0644);
    std::string output;
    const ClientAddress run = runOnce(runtime.path(), &output);
    EXPECT_NE(planted, run.token);
    EXPECT_NE(std::string::npos, output.find("[WRN] AppSvr: Not reusing the saved client state")) << output;
    EXPECT_EQ(0600u, modeOf(stateFile(runtime)));
    EXPECT_NE(std::string::npos, ZK::Test::readFile(stateFile(runtime)).find("token=" + run.token));
}

// Another program now listens on the remembered HTTP port, at either
// loopback address: a page would find it there, so the port is not reused,
// and pages of the first run, which still use it, must find what they send
// there worth nothing: a new token.
TEST(ClientState, ARememberedPortInUseGivesWayToAFreeOneAndANewToken) {
    for (const char* address : {"127.0.0.1", "::1"}) {
        TempDir runtime;
        const ClientAddress first = runOnce(runtime.path());
        ASSERT_FALSE(first.httpPort.empty());
        const ZK::Test::PortHolder squatter(address, std::stoi(first.httpPort));
        if (!squatter.holds())
            GTEST_SKIP() << "could not hold the port at " << address << ": " << squatter.error();
        const ClientAddress second = runOnce(runtime.path());
        ASSERT_FALSE(second.httpPort.empty()) << address;
        EXPECT_NE(first.httpPort, second.httpPort) << address;
        EXPECT_EQ(first.wsPort, second.wsPort) << address;
        EXPECT_NE(first.token, second.token) << address;
        EXPECT_NE(std::string::npos, ZK::Test::readFile(stateFile(runtime)).find("token=" + second.token))
            << address;
    }
}

} // namespace
