// The real quorvane-server driven by real clients: curl and a headless
// Chromium loading the demo web application.
#include "support/HeadlessChromium.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include <ZKFramework/HttpServer/HttpReply.h>

#include <boost/filesystem.hpp>
#include <boost/process.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <regex>

namespace {

using ZK::Test::runProgram;
using ZK::Test::ServerProcess;

// One server process is shared by every test of the suite. It is started once, with the system
// choosing the HTTP port and the WebSocket and pipe transports turned off.
class ServerEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--http-port", "0", "--no-ws", "--no-pipe"});
        std::string started;
        ASSERT_TRUE(_server->waitForLine("Application server started on ports http: ", &started));
        std::smatch port;
        ASSERT_TRUE(std::regex_search(started, port, std::regex("http: (\\d+)")));
        _base = "http://localhost:" + port[1].str();
        // The client URL line follows the start line and is kept for the browser test.
        ASSERT_TRUE(_server->waitForLine("Client URL: ", &_clientUrlLine));
    }
    // SIGINT must make the server exit with status 0; otherwise its error output is shown.
    static void TearDownTestSuite() {
        _server->sendSignal(SIGINT);
        EXPECT_EQ(0, _server->finish()) << _server->errorText();
        _server.reset();
    }

    // The whole answer (status line, headers, body) of curl's request.
    static std::string curl(const std::vector<std::string>& options, const std::string& target) {
        // -i puts the status line and headers into the output, and -sS hides progress but keeps
        // errors. --path-as-is sends dot segments such as "/../" unchanged, so the server's own
        // path checks are what is tested.
        std::vector<std::string> arguments = {"-sS", "-i", "--path-as-is"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(_base + target);
        return runProgram("curl", arguments);
    }

    static std::unique_ptr<ServerProcess> _server;
    static std::string _base;
    static std::string _clientUrlLine;
};

std::unique_ptr<ServerProcess> ServerEndToEnd::_server;
std::string ServerEndToEnd::_base;
std::string ServerEndToEnd::_clientUrlLine;

// What the server's pages may load and reach (no WebSocket transport here).
const std::string PagePolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' data: blob:; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// A head with the headers every answer closes with, and a page's policy
// after them.
std::string head(const std::string& statusLine, const std::vector<std::string>& headers, bool page = false) {
    // The given headers come first, in order, then the two headers that end every answer, then the
    // policy when page is set, and finally the blank line that ends the head.
    std::string text = statusLine + "\r\n";
    for (const std::string& header : headers)
        text += header + "\r\n";
    text += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
    if (page)
        text += "Content-Security-Policy: " + PagePolicy + "\r\n";
    return text + "\r\n";
}

// The body must equal the file on disk byte for byte, and the head must match exactly.
TEST_F(ServerEndToEnd, ServesAPageUncachedWithItsPolicy) {
    const std::string file = ZK::Test::readFile(std::string(ZK_SOURCE_DIR) + "/host/content/index.html");
    const std::string answer = curl({}, "/content/index.html");
    const size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, headEnd) << answer;
    // headEnd + 4 skips the "\r\n\r\n" that separates head and body.
    EXPECT_EQ(file, answer.substr(headEnd + 4));
    // The content resource sends its files as cacheable, but a page's
    // address carries the token: no page is kept.
    EXPECT_EQ(head("HTTP/1.0 200 OK",
                   {"Content-Length: " + std::to_string(file.size()), "Content-Type: text/html",
                    "Cache-Control: no-store"},
                   true),
              answer.substr(0, headEnd + 4));
}

// A missing file gets the stock 404 body, which is sent as a page and so carries the policy.
TEST_F(ServerEndToEnd, AnswersAMissingFileWithTheStyledPage) {
    const std::string& page = ZK::HttpReply::stockBody(404);
    EXPECT_EQ(head("HTTP/1.0 404 Not Found",
                   {"Content-Length: " + std::to_string(page.size()), "Content-Type: text/html",
                    "Cache-Control: no-store"},
                   true) +
                  page,
              curl({}, "/content/no-such-file.html"));
}

// Each POST to /websocket gets the next id, here 1000 then 1001. Because the server is shared,
// these ids assume no earlier test in it took one. The JSON answer is not a page, so its head has
// no policy.
TEST_F(ServerEndToEnd, HandsOutWebsocketIdsInOrder) {
    for (int id : {1000, 1001}) {
        const std::string answer = curl({"-X", "POST"}, "/websocket");
        const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
        EXPECT_EQ(head("HTTP/1.0 200 OK", {"Content-Length: " + std::to_string(body.size()),
                                           "Content-Type: application/json", "Cache-Control: no-store"}) +
                      body,
                  answer);
        EXPECT_EQ(0u, body.find("{\n\t\"websocketId\" : " + std::to_string(id) + ",\n\t\"run\" : \""))
            << body;
    }
}

// Only the status line at the start of each answer is checked. A GET to /websocket, "/content"
// with no file, dot segments in raw or percent-encoded form, and PUT all get 404. An unknown path
// gets 401, and a foreign Host or Origin gets 403. curl's "-H Host:" removes the header, so
// HTTP/1.1 without Host gets 400, while with -0 (HTTP/1.0) the same request is served.
TEST_F(ServerEndToEnd, AnswersWhatNoHandlerServesWith404AndForeignSitesWith403) {
    const struct {
        std::vector<std::string> options;
        std::string target;
        std::string statusLine;
    } cases[] = {
        {{}, "/websocket", "HTTP/1.0 404 Not Found"},
        {{}, "/content", "HTTP/1.0 404 Not Found"},
        {{}, "/content/../x", "HTTP/1.0 404 Not Found"},
        {{}, "/content/%2e%2e/host/content/index.html", "HTTP/1.0 404 Not Found"},
        {{"-X", "PUT"}, "/content/a", "HTTP/1.0 404 Not Found"},
        // What is not an open resource asks for the token before it says
        // whether anything is there.
        {{}, "/nothing", "HTTP/1.0 401 Unauthorized"},
        {{"-H", "Host: evil.example"}, "/content/index.html", "HTTP/1.0 403 Forbidden"},
        {{"-H", "Host: localhost.evil.example"}, "/content/index.html", "HTTP/1.0 403 Forbidden"},
        {{"-X", "POST", "-H", "Origin: http://evil.example"}, "/websocket", "HTTP/1.0 403 Forbidden"},
        {{"-H", "Host: 127.0.0.1"}, "/content/index.html", "HTTP/1.0 200 OK"},
        {{"-H", "Host:"}, "/content/index.html", "HTTP/1.0 400 Bad Request"},
        {{"-0", "-H", "Host:"}, "/content/index.html", "HTTP/1.0 200 OK"}, // HTTP/1.0 may leave it out
    };
    for (const auto& testCase : cases) {
        const std::string answer = curl(testCase.options, testCase.target);
        EXPECT_EQ(0u, answer.find(testCase.statusLine + "\r\n")) << testCase.target << "\n" << answer;
    }
}

// Loads the client URL in a headless browser and looks in the resulting DOM for what the page's
// script writes. The test is skipped when no browser is found.
TEST_F(ServerEndToEnd, BrowserLoadsTheDemoApplication) {
    // 12 is the length of "Client URL: ".
    const std::string clientUrl = _clientUrlLine.substr(_clientUrlLine.find("Client URL: ") + 12);
    std::string dom;
    if (!ZK::Test::dumpDomInChromium(clientUrl, dom))
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps scripts/test-packages.txt)";
    // The page's script ran: it was attached under an id, showed the volumes
    // it read and began to show a folder.
    EXPECT_NE(std::string::npos, dom.find("<span id=\"status\">The server is running</span>")) << dom;
    // A volume entry whose data-path starts with "/".
    EXPECT_TRUE(std::regex_search(dom, std::regex("<li class=\"volume\" data-path=\"/[^\"]*\">"))) << dom;
    EXPECT_NE(std::string::npos,
              dom.find("<button type=\"button\" class=\"crumb\" data-path=\"/\">Computer</button>"))
        << dom;
}

// The content files' size limit holds where the transport opens the file
// itself (HEAD, so that nothing large travels).
TEST(ServerContentFiles, AreSentUpToOneHundredMebibytes) {
    ZK::Test::TempDir dir;
    // 100 << 20 is 104857600 bytes (100 MiB), which still fits in the int shift.
    const std::uintmax_t limit = 100 << 20;
    // The files are written empty and then resized, so they are sparse; over.bin is one byte past
    // the limit.
    boost::filesystem::resize_file(dir.write("limit.bin", ""), limit); // sparse
    boost::filesystem::resize_file(dir.write("over.bin", ""), limit + 1);
    // A separate server serves this directory as its content.
    ServerProcess server({"--http-port", "0", "--no-ws", "--no-pipe", "--content", dir.path()});
    std::string started;
    ASSERT_TRUE(server.waitForLine("Application server started on ports http: ", &started));
    std::smatch port;
    ASSERT_TRUE(std::regex_search(started, port, std::regex("http: (\\d+)")));
    const std::string base = "http://localhost:" + port[1].str() + "/content/";
    const std::string& page = ZK::HttpReply::stockBody(500);
    // The file exactly at the limit is served as text/plain with a day's cache (86400 seconds).
    // curl -I sends HEAD, so only the head comes back.
    EXPECT_EQ(head("HTTP/1.0 200 OK", {"Content-Length: " + std::to_string(limit), "Content-Type: text/plain",
                                       "Cache-Control: max-age=86400"}),
              runProgram("curl", {"-sS", "-I", base + "limit.bin"}));
    // One byte over the limit gives the stock 500 page, with the page policy.
    EXPECT_EQ(head("HTTP/1.0 500 Internal Server Error",
                   {"Content-Length: " + std::to_string(page.size()), "Content-Type: text/html",
                    "Cache-Control: no-store"},
                   true),
              runProgram("curl", {"-sS", "-I", base + "over.bin"}));
    // This server must stop on SIGINT with status 0, like the suite's shared one.
    server.sendSignal(SIGINT);
    EXPECT_EQ(0, server.finish()) << server.errorText();
}

} // namespace
