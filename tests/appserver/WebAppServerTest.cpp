/*
 * Tests the application server's lifecycle and the resources it serves. The lifecycle tests check
 * the codes that init, start and stop return, the info lines they log to stdout, how a port held
 * by another program makes start fail, the client URL and its query parameters, and the exit code
 * of quit. ServerFixture gives each remaining test a server initialized on a fresh temporary
 * content folder. It sends that server direct requests through a RecordingSink and waits for the
 * answer, because content is served on the job manager's workers.
 */
#include "TestServer.h"
#include "support/PortHolder.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include <ZKFramework/Jobs/JobManager.h>

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <regex>

namespace {

using ZK::Test::RecordingSink;
using ZK::Test::TestServer;
using Strings = std::vector<std::string>;

// Method codes passed to handleDirectRequest as plain ints; Get is the fixture's default.
const int Delete = 0, Get = 1, Post = 3, Put = 4;

// The job manager's workers serve the content; they end with the tests.
class JobManagerTeardown : public testing::Environment {
public:
    void TearDown() override { ZK::JobManager::destroyInstance(); }
};
// Registered at namespace scope so it exists before any test runs. Google Test takes ownership and
// calls TearDown once after all the tests, and the pointer is kept only to make the call happen.
const testing::Environment* const teardown = testing::AddGlobalTestEnvironment(new JobManagerTeardown);

// The log lines written while body runs, without their time and level prefix.
template <class Body> Strings logMessages(Body body) {
    testing::internal::CaptureStdout();
    body();
    std::istringstream out(testing::internal::GetCapturedStdout());
    Strings messages;
    // Keeps only info lines from AppSvr, so error and critical lines are dropped. A line of the
    // form NN-NN-NN NN:NN:NN [INF] AppSvr: Stopping services yields "Stopping services".
    const std::regex prefix(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d \[INF\] AppSvr: (.*))");
    std::smatch match;
    for (std::string line; std::getline(out, line);)
        if (std::regex_match(line, match, prefix))
            messages.push_back(match[1]);
    return messages;
}

TEST(WebAppServerLifecycle, ReturnCodesAndLogLines) {
    TestServer server;
    Strings lines = logMessages([&] {
        // Before init, start and stop both return 3 and log nothing.
        EXPECT_EQ(server.start(), 3);
        EXPECT_EQ(server.stop(), 3);
    });
    EXPECT_TRUE(lines.empty());

    lines = logMessages([&] {
        EXPECT_EQ(server.init(), 0);
        // A second init returns 1 yet logs its line again, as the expected list shows.
        EXPECT_EQ(server.init(), 1);
        EXPECT_EQ(server.start(), 0);
        EXPECT_EQ(server.stop(), 0);
        // start after stop returns 0 again; with both transports off, neither port is ever set.
        EXPECT_EQ(server.start(), 0);
    });
    EXPECT_EQ(lines, (Strings{"Initializing application server", "Initializing application server",
                              "Application server started w/o web ports", "Stopping services",
                              "Application server started w/o web ports"}));
    EXPECT_EQ(server.getHttpPort(), 0);
    EXPECT_EQ(server.getWebsocketPort(), 0);
}

TEST(WebAppServerLifecycle, StartWithHttpReportsThePortInUse) {
    Strings lines = logMessages([] {
        // Port 0 lets the system pick a free HTTP port, which getHttpPort then reports.
        TestServer server("/nonexistent", 0, 0);
        server.setHttpEnabled(true);
        server.init();
        server.start();
        EXPECT_NE(server.getHttpPort(), 0);
        std::string url;
        server.getClientUrl(url);
        EXPECT_EQ(url, "http://localhost:" + std::to_string(server.getHttpPort()) + "/content/index.html");
    });
    // Three lines: initializing, started, and "Stopping services". The last comes from the
    // server's destruction at the end of the lambda, since stop is never called.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[1],
                                 std::regex(R"(Application server started on ports http: [1-9]\d*, ws: 0)")))
        << lines[1];
    EXPECT_EQ(lines[2], "Stopping services");
}

// Another program holds the configured port on one loopback address: the
// browser could reach it for "localhost", so the server serves on neither
// (and no other transport starts).
TEST(WebAppServerLifecycle, APortHeldOnEitherLoopbackAddressIsAStartFailure) {
    for (const char* held : {"127.0.0.1", "::1"}) {
        const ZK::Test::PortHolder holder(held);
        // Skips where the address can't be held, for example on a host without IPv6.
        if (!holder.holds())
            GTEST_SKIP() << "could not hold a port on " << held << ": " << holder.error();
        const std::uint16_t taken = static_cast<std::uint16_t>(holder.port());
        // An IPv6 address appears in brackets in the log message.
        const std::string address = std::string(held) == "::1" ? "[::1]" : held;

        // Stdout is read raw here because logMessages would drop the error and critical lines.
        testing::internal::CaptureStdout();
        {
            TestServer server("/nonexistent", taken, 0);
            server.setHttpEnabled(true);
            server.setWebsocketEnabled(true);
            server.init();
            EXPECT_EQ(ZK::WebAppServer::StartFailed, server.start());
            // Neither port is set, although the websocket transport was enabled as well.
            EXPECT_EQ(server.getHttpPort(), 0);
            EXPECT_EQ(server.getWebsocketPort(), 0);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string port = std::to_string(taken);
        EXPECT_NE(out.find("[ERR] AppSvr: HTTP server could not listen on port " + port + " (" + address +
                           ":" + port + ": Address already in use)\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("[CRT] AppSvr: Application server not started: a web transport could not listen "
                           "on its port\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("Application server started"), std::string::npos) << out;
    }
}

TEST(WebAppServerLifecycle, AnHttpServerThatNeverStartedIsStoppedAndDeletedCleanly) {
    Strings lines = logMessages([] {
        TestServer server;
        server.setHttpEnabled(true);
        // init alone, with HTTP enabled, still logs "Stopping services" when the server is
        // destroyed.
        EXPECT_EQ(server.init(), 0);
    });
    EXPECT_EQ(lines, (Strings{"Initializing application server", "Stopping services"}));
}

TEST(WebAppServerLifecycle, ClientUrl) {
    TestServer server("/nonexistent", 8080, 8081);
    std::string url = "ignored";
    // getClientUrl replaces the string's content rather than appending to it. It uses the
    // constructor's HTTP port even without init.
    server.getClientUrl(url);
    EXPECT_EQ(url, "http://localhost:8080/content/index.html");
    server.appendClientParameters(url);
    EXPECT_EQ(url, "http://localhost:8080/content/index.html?http_port=8080&ws_port=8081&client_debug=true");

    std::string withQuery = "http://localhost:8080/app?mode=a";
    // An existing query gets the parameters after &, a bare URL after ?.
    server.appendClientParameters(withQuery);
    EXPECT_EQ(withQuery, "http://localhost:8080/app?mode=a&http_port=8080&ws_port=8081&client_debug=true");
}

TEST(WebAppServerLifecycle, QuitEndsTheProcessWithMinusOne) {
    // threadsafe makes the death test's child re-run the test binary, rather than fork a process
    // while other threads may be running.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    TestServer server;
    // quit's exit status of -1 shows up as 255, its low eight bits.
    EXPECT_EXIT(server.quit(), testing::ExitedWithCode(255), "");
}

struct ServerFixture : testing::Test {
    ZK::Test::TempDir content;
    // Declared after content, so the folder exists when the server is built on its path.
    TestServer server{content.path()};

    // init only: the transports stay off, and requests come in through handleDirectRequest.
    void SetUp() override { server.init(); }

    // The sink's record of one direct request.
    Strings request(const std::string& path, int method = Get, const std::string& body = "") {
        RefPtr<RecordingSink> sink(new RecordingSink);
        server.handleDirectRequest(path, body, sink, method);
        // Content is answered on a job worker, so the sink is waited on before its calls are read.
        EXPECT_TRUE(sink->waitForAnswer()) << path;
        return sink->calls();
    }
};

TEST_F(ServerFixture, WebsocketResourceHandsOutIdsFrom1000) {
    // Each with the server's run, which tells a client whether an id it
    // holds from before is still this server's.
    const std::regex answer(R"re(response:\{\n\t"websocketId" : (\d+),\n\t"run" : "([0-9a-f]{32})"\n\})re");
    std::string run;
    for (const char* id : {"1000", "1001"}) {
        const Strings calls = request("/websocket", Post);
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ("type:application/json", calls[0]);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(calls[1], match, answer)) << calls[1];
        EXPECT_EQ(id, match[1]);
        // The first answer sets run; the second must repeat it.
        EXPECT_TRUE(run.empty() || run == match[2]);
        run = match[2];
    }
}

TEST_F(ServerFixture, WhatTheServerDoesNotServeIsAnswered404) {
    content.write("a", "A");
    content.write("x", "X");
    // Files a and x exist, so each 404 below is a refused path, not a missing file. /websocket
    // answers only POST, and /content alone names no file. A raw or percent-encoded "..", an
    // encoded slash and a NUL byte are all refused. Content takes no PUT or POST, and unknown
    // paths and the root reach nothing.
    for (const auto& [path, method] : std::vector<std::pair<std::string, int>>{
             {"/websocket", Get},
             {"/websocket", Delete},
             {"/content", Get},
             {"/content/../x", Get},
             {"/content/sub/%2E%2E/../x", Get},
             {"/content/%2e%2e%2fx", Get},
             {"/content/a%00b", Get},
             {"/content/a", Put},
             {"/content/a", Post},
             {"/nothing", Get},
             {"/", Get},
         })
        EXPECT_EQ(request(path, method), Strings{"error:404"}) << path << " " << method;
}

TEST_F(ServerFixture, ContentServesTheDecodedPathBelowTheRoot) {
    content.write("a b.html", "<p>spaced</p>");
    content.write("css/site.css", "p{}");
    content.write("x..y.txt", "dots");
    // %20 is decoded to a space, and the type comes from the file's extension.
    EXPECT_EQ(request("/content/a%20b.html"), (Strings{"type:text/html", "response:<p>spaced</p>"}));
    EXPECT_EQ(request("/content/css/site.css"), (Strings{"type:text/css", "response:p{}"}));
    // Two dots inside a name are not a parent step, so the file is served.
    EXPECT_EQ(request("/content/x..y.txt"), (Strings{"type:text/plain", "response:dots"}));
    EXPECT_EQ(request("/content/missing.html").back(), "error:404");
}

TEST_F(ServerFixture, ContentIsAnsweredAnErrorOnceTheJobSystemRefusesWork) {
    content.write("index.html", "x");
    // A shut-down job manager refuses new work, so the content request is answered error:500
    // instead of being served.
    ZK::JobManager::getInstance().shutdown();
    EXPECT_EQ(request("/content/index.html"), Strings{"error:500"});
    ZK::JobManager::destroyInstance();
}

} // namespace
