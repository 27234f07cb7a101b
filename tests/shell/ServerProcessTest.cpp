/*
 * Runs the server binary as a child process through ServerProcess, and checks its exit status, its
 * log lines on standard output and its error text. A typical test waits for a marker line, then
 * signals the server, and then calls finish for its exit status; outputLines and errorText are
 * read after that. Some tests fetch pages with the curl tool from the port named in the client URL
 * line. Others read the child's /proc entries, which only Linux provides, to count main-thread
 * context switches or to list mapped libraries.
 */
#include "support/ServerProcess.h"

#include "RefusedCommandLine.h"

#include "support/TempDir.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using ZK::Test::ServerProcess;

// Every server line: "%y-%m-%d %H:%M:%S " + level tag + component + ": ".
const std::regex kLogLine(R"(\d{2}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[(DBG|INF|WRN|ERR|CRT)\] [A-Za-z]+: .*)");

// Options that keep a run from touching anything but the loopback ports.
std::vector<std::string> quietTransports() {
    // HTTP stays on, so tests that need the client URL and a port still get one.
    return {"--no-ws", "--no-pipe"};
}

class ServerSignals : public ::testing::TestWithParam<int> {};

// Runs once for each of SIGINT, SIGTERM and SIGHUP.
TEST_P(ServerSignals, SignalStopsTheServerAndExitsZero) {
    ServerProcess server(quietTransports());
    ASSERT_TRUE(server.waitForLine("Application server started"));
    server.sendSignal(GetParam());
    EXPECT_EQ(0, server.finish()) << server.errorText();

    const std::vector<std::string>& lines = server.outputLines();
    ASSERT_FALSE(lines.empty());
    // Every output line, the last included, must fit the log format, so stray text on standard
    // output fails the test.
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
    EXPECT_THAT(
        lines, ::testing::IsSupersetOf({::testing::EndsWith(" [INF] AppSvr: Initializing application server"),
                                        ::testing::EndsWith(" [INF] AppSvr: Stopping services")}));
    // The job system is shut down after the server, before the process ends.
    const auto stopping = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("AppSvr: Stopping services") != std::string::npos;
    });
    // The search starts at the stopping line, so a job manager shutdown logged before it would not
    // count.
    EXPECT_NE(lines.end(), std::find_if(stopping, lines.end(), [](const std::string& line) {
                  return line.find("Job: JobManager shutting down...") != std::string::npos;
              }));
    EXPECT_EQ("", server.errorText());
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, ServerSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST(Server, ASignalDuringStartUpStillEndsCleanly) {
    ServerProcess server(quietTransports());
    // The signal comes after the job manager starts but before the server reports it started.
    ASSERT_TRUE(server.waitForLine("Job: JobManager initializing..."));
    server.sendSignal(SIGTERM);
    EXPECT_EQ(0, server.finish()) << server.errorText();
}

using RefusedRun = ZK::Test::RefusedCommandLine;

class ServerRefusesCommandLine : public ::testing::TestWithParam<RefusedRun> {};

TEST_P(ServerRefusesCommandLine, ExitsWith255AndTheUsageWithoutCreatingTheServer) {
    ServerProcess server(GetParam().arguments);
    EXPECT_EQ(255, server.finish());
    // find returning 0 means the error text begins with the program name, the reason and then the
    // usage.
    EXPECT_EQ(0u,
              server.errorText().find("quorvane-server: " + GetParam().reason + "\nusage: quorvane-server"))
        << server.errorText();
    // No server was created, so it logged nothing.
    EXPECT_THAT(server.outputLines(), ::testing::Each(::testing::Not(::testing::HasSubstr("AppSvr"))));
}

INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, ServerRefusesCommandLine,
    ::testing::Values(RefusedRun{"UnknownOption", {"--bogus"}, "unknown option: --bogus"},
                      RefusedRun{"BadPort", {"--http-port", "http"}, "--http-port: bad value 'http'"},
                      RefusedRun{"MissingContentFolder",
                                 {"--content", "/nonexistent/quorvane"},
                                 "--content: not a folder: /nonexistent/quorvane"}),
    ZK::Test::RefusedCommandLineName());

// Help output goes to standard output, and the error text stays empty.
TEST(Server, HelpPrintsTheUsageAndExitsZeroWithoutServing) {
    ServerProcess server({"--help"});
    EXPECT_EQ(0, server.finish());
    EXPECT_THAT(server.outputLines(), ::testing::Contains("usage: quorvane-server [options]"));
    EXPECT_THAT(server.outputLines(), ::testing::Each(::testing::Not(::testing::HasSubstr("AppSvr"))));
    EXPECT_EQ("", server.errorText());
    // The usage alone: its first line, then its indented option lines.
    const std::vector<std::string> lines = server.outputLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("usage: quorvane-server [options]", lines.front());
    // rfind with position 0 returns 0 only when the line starts with two spaces.
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(0u, lines[i].rfind("  ", 0)) << lines[i];
}

TEST(Server, WithoutWebTransportsItStartsWithoutPorts) {
    ServerProcess server({"--no-http", "--no-ws", "--no-pipe"});
    std::string line;
    ASSERT_TRUE(server.waitForLine("Application server started", &line));
    // With all three transports off there is no port, so no client URL line is written.
    EXPECT_NE(std::string::npos, line.find("] AppSvr: Application server started w/o web ports"));
    server.sendSignal(SIGINT);
    EXPECT_EQ(0, server.finish());
    for (const std::string& output : server.outputLines())
        EXPECT_EQ(std::string::npos, output.find("Client URL")) << output;
}

// What curl got: the status code and the body.
struct Fetched {
    std::string status;
    std::string body;
};

// -w makes curl append a newline and the status code after the body. For example, "hello\n200"
// splits into status "200" and body "hello", and a trailing newline in the body is kept.
Fetched fetch(const std::string& url, const std::string& method = "GET",
              const std::string& header = "Accept: */*") {
    namespace bp = boost::process;
    bp::ipstream output;
    bp::child curl(bp::search_path("curl"), "-s", "-X", method, "-H", header, "-w", "\n%{http_code}", url,
                   bp::std_out > output);
    // The whole output is read before wait(), so a large body cannot fill the pipe and block curl
    // forever.
    std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    curl.wait();
    const size_t split = text.rfind('\n');
    if (split == std::string::npos)
        return {text, ""};
    return {text.substr(split + 1), text.substr(0, split)};
}

// Starts the server and reads the port from its client URL line.
std::string startAndGetBaseUrl(ServerProcess& server) {
    std::string line;
    if (!server.waitForLine("Client URL: ", &line))
        return std::string();
    std::smatch match;
    const std::regex clientUrl(
        R"(.* \[INF\] AppSvr: Client URL: (http://localhost:(\d+))/content/index\.html\?http_port=\2&ws_port=\d+&client_debug=true(&path=[^#\s]+)?#token=[0-9a-f]{32})");
    return std::regex_match(line, match, clientUrl) ? match[1].str() : std::string();
}

// Times the server's main thread was switched in and out: each wake-up costs
// at least one.
long mainThreadSwitches(int pid) {
    // The main thread's id equals the process id, so this task entry describes only that thread.
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
        const std::string name = line.substr(0, line.find(':'));
        if (name == "voluntary_ctxt_switches" || name == "nonvoluntary_ctxt_switches")
            total += std::stol(line.substr(name.size() + 1));
    }
    return total;
}

// A configured web port that another program holds on 127.0.0.1 (the
// address a browser falls back to for "localhost") is not served on "::1"
// alone: the server ends with status 1 and says which address failed.
TEST(Server, AConfiguredPortHeldElsewhereEndsTheServerWithStatusOne) {
    namespace ip = boost::asio::ip;
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port. The acceptor stays open through both runs, so the
    // port stays held.
    ip::tcp::acceptor holder(io, ip::tcp::endpoint(ip::make_address("127.0.0.1"), 0));
    const std::string port = std::to_string(holder.local_endpoint().port());
    // The same held port is tried first as the HTTP port and then as the WebSocket port, each in
    // its own run.
    for (const std::string option : {"--http-port", "--ws-port"}) {
        ServerProcess server({option, port, "--no-pipe"});
        EXPECT_EQ(1, server.finish()) << option;
        const std::string transport = option == "--http-port" ? "AppSvr: HTTP" : "WSSVR: WebSocket";
        EXPECT_THAT(server.outputLines(), ::testing::Contains(::testing::EndsWith(
                                              "[ERR] " + transport + " server could not listen on port " +
                                              port + " (127.0.0.1:" + port + ": Address already in use)")))
            << option;
        EXPECT_THAT(
            server.outputLines(),
            ::testing::Contains(::testing::EndsWith(
                "[CRT] AppSvr: Application server not started: a web transport could not listen on its "
                "port")));
        EXPECT_THAT(server.outputLines(),
                    ::testing::Each(::testing::Not(::testing::HasSubstr("Application server started"))));
    }
}

TEST(Server, AnIdleServerMainThreadSleeps) {
    ServerProcess server(quietTransports());
    ASSERT_FALSE(startAndGetBaseUrl(server).empty());
    const long before = mainThreadSwitches(server.pid());
    // Under 10 switches in 5 seconds means fewer than two wake-ups per second.
    std::this_thread::sleep_for(std::chrono::seconds(5)); // the span measured, not a wait for an event
    const long wakeUps = mainThreadSwitches(server.pid()) - before;
    EXPECT_LT(wakeUps, 10) << "fewer than 2 wake-ups per second expected";
    server.sendSignal(SIGTERM);
    EXPECT_EQ(0, server.finish());
}

// Whether a file of the process is mapped whose path holds text.
bool mapsFileNamed(int pid, const std::string& text) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Whether every mount point is plain: letters, digits, "/", "-", ".", "_" and
// "~" (the volume monitor's file URLs of such paths need no escaping).
bool everyMountPointIsPlain() {
    std::ifstream mountInfo("/proc/self/mountinfo");
    for (std::string line; std::getline(mountInfo, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // In mountinfo the fifth field is the mount point.
        fields >> id >> parent >> device >> root >> mountPoint;
        const bool plain = std::all_of(mountPoint.begin(), mountPoint.end(), [](char byte) {
            return std::isalnum(static_cast<unsigned char>(byte)) || std::strchr("/-._~", byte) != nullptr;
        });
        if (!plain)
            return false;
    }
    return true;
}

TEST(Server, AnIdleServerHasNotLoadedTheURLOrDesktopLibraries) {
    // libcurl, GIO and what they pull in cost megabytes; only escaping a name
    // or a desktop action loads them.
    ServerProcess server(quietTransports());
    const std::string base = startAndGetBaseUrl(server);
    ASSERT_FALSE(base.empty());
    EXPECT_EQ("200", fetch(base + "/content/index.html").status);
    EXPECT_FALSE(mapsFileNamed(server.pid(), "/libgio-2.0"));
    // The volume monitor escapes a mount point that needs it.
    if (everyMountPointIsPlain())
        EXPECT_FALSE(mapsFileNamed(server.pid(), "/libcurl"));
    server.sendSignal(SIGTERM);
    EXPECT_EQ(0, server.finish()) << server.errorText();
}

TEST(Server, AnInheritedIgnoreOfSIGHUPIsKept) {
    // As under nohup: closing the terminal must not end the server.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &previous);
    ServerProcess server(quietTransports());
    ::sigaction(SIGHUP, &previous, nullptr);
    const std::string base = startAndGetBaseUrl(server);
    ASSERT_FALSE(base.empty());
    server.sendSignal(SIGHUP);
    // The page is still served after SIGHUP, which shows that the inherited ignore was kept.
    EXPECT_EQ("200", fetch(base + "/content/index.html").status);
    server.sendSignal(SIGINT);
    EXPECT_EQ(0, server.finish()) << server.errorText();
}

TEST(Server, AReaderOfItsOutputThatWentAwayDoesNotEndIt) {
    // quorvane-server | head -1: later lines meet a broken pipe, and a client
    // can cause one (a foreign Host is refused with a warning line).
    ServerProcess server(quietTransports());
    const std::string base = startAndGetBaseUrl(server);
    ASSERT_FALSE(base.empty());
    server.closeOutput();
    // The refused foreign Host makes the server write a warning to the closed pipe; the server
    // must survive that write and serve the next request.
    EXPECT_EQ("403", fetch(base + "/content/index.html", "GET", "Host: evil.example").status);
    EXPECT_EQ("200", fetch(base + "/content/index.html").status);
    server.sendSignal(SIGTERM);
    EXPECT_EQ(0, server.finish()) << server.errorText();
}

TEST(Server, DefaultRunServesTheDemoWebApp) {
    ZK::Test::TempDir runtime;
    // The pipe is placed in a temporary folder, so this run touches no shared path.
    ServerProcess server({"--pipe", runtime.file("pipe")});
    const std::string base = startAndGetBaseUrl(server);
    ASSERT_FALSE(base.empty());

    const Fetched page = fetch(base + "/content/index.html");
    EXPECT_EQ("200", page.status);
    // The body must be byte-for-byte the demo page in the source tree, whose path ZK_SOURCE_DIR
    // gives.
    EXPECT_EQ(ZK::Test::readFile(std::string(ZK_SOURCE_DIR) + "/host/content/index.html"), page.body);
    EXPECT_EQ("200", fetch(base + "/content/js/app.js").status);
    EXPECT_EQ("200", fetch(base + "/content/style.css").status);
    const Fetched id = fetch(base + "/websocket", "POST");
    EXPECT_EQ("200", id.status);
    // The POST must return the WebSocket id 1000 in its JSON body.
    EXPECT_THAT(id.body, ::testing::HasSubstr("\"websocketId\" : 1000"));

    server.sendSignal(SIGINT);
    EXPECT_EQ(0, server.finish()) << server.errorText();
}

TEST(Server, ContentOptionServesTheGivenFolder) {
    ZK::Test::TempDir content;
    content.write("hello.txt", "hello from the test");
    ServerProcess server({"--content", content.path(), "--no-ws", "--no-pipe"});
    const std::string base = startAndGetBaseUrl(server);
    ASSERT_FALSE(base.empty());

    const Fetched file = fetch(base + "/content/hello.txt");
    EXPECT_EQ("200", file.status);
    EXPECT_EQ("hello from the test", file.body);
    // The given folder has no index.html, so the demo app is not served in its place.
    EXPECT_EQ("404", fetch(base + "/content/index.html").status);

    server.sendSignal(SIGTERM);
    EXPECT_EQ(0, server.finish()) << server.errorText();
}

} // namespace
