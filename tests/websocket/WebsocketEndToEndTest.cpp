// The real quorvane-server with its WebSocket transport, driven by a Python
// WebSocket client and a headless Chromium loading the demo application
// (read through its DevTools protocol, so the page's WebSocket exchange is
// waited for in real time).
#include "support/ServerProcess.h"
#include <ZKFramework/Json/Reader.h>

#include <boost/filesystem.hpp>
#include <boost/process.hpp>
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <regex>

namespace {

namespace bp = boost::process;
using ZK::Test::ServerProcess;

class WebsocketEndToEnd : public ::testing::Test {
protected:
    // Starts one server for the whole suite with both ports set to 0, then learns the real ports
    // and the token from its startup output. Every test reads the static fields filled here, so
    // `_server` must be running before any test body runs.
    static void SetUpTestSuite() {
        _server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--http-port", "0", "--ws-port", "0", "--no-pipe"});
        std::string started;
        ASSERT_TRUE(_server->waitForLine("Application server started on ports http: ", &started));
        std::smatch ports;
        // The pattern is anchored at the end of the line. For example, a startup line ending in
        // "http: 8123, ws: 8124" yields "8123" as the HTTP port and "8124" as the WebSocket port.
        ASSERT_TRUE(std::regex_search(started, ports, std::regex("http: (\\d+), ws: (\\d+)$")));
        _httpPort = ports[1];
        _wsPort = ports[2];
        // A reported WebSocket port of "0" would mean the server printed the requested port rather
        // than the one the system bound.
        ASSERT_NE("0", _wsPort);
        ASSERT_TRUE(_server->waitForLine("Client URL: ", &_clientUrlLine));
        // The host asks every handshake for the token of the client URL.
        std::smatch token;
        // Takes the run of lowercase hex digits after "#token=" in the client URL line. `probe`
        // later sends it as the `token` query parameter on every handshake.
        ASSERT_TRUE(std::regex_search(_clientUrlLine, token, std::regex("#token=([0-9a-f]+)")));
        _token = token[1];
    }
    static void TearDownTestSuite() {
        // Shuts the server down with SIGINT rather than killing it, so `finish()` can report a
        // real exit code. Only 0 passes, and the server's error output is shown otherwise.
        _server->sendSignal(SIGINT);
        EXPECT_EQ(0, _server->finish()) << _server->errorText();
        _server.reset();
    }

    // What ws_probe.py prints: the opcode and text of the first message
    // back, or "refused STATUS".
    static std::string probe(const std::string& origin, const std::vector<std::string>& messages) {
        // The script's arguments are its own path, the WebSocket URL carrying the token, the
        // origin string exactly as given, and then each message in order.
        std::vector<std::string> arguments = {std::string(ZK_SOURCE_DIR) + "/tests/websocket/ws_probe.py",
                                              "ws://127.0.0.1:" + _wsPort + "/?token=" + _token, origin};
        arguments.insert(arguments.end(), messages.begin(), messages.end());
        bp::ipstream output;
        bp::child python("/usr/bin/python3", bp::args(arguments), bp::std_out > output,
                         bp::std_err > bp::null, bp::std_in < bp::null);
        // Reads the script's whole stdout until the child closes it, and only then waits for it to
        // exit. The result is exactly what the script printed.
        std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
        python.wait();
        return text;
    }

    static std::unique_ptr<ServerProcess> _server;
    static std::string _httpPort;
    static std::string _wsPort;
    static std::string _clientUrlLine;
    static std::string _token;
};

std::unique_ptr<ServerProcess> WebsocketEndToEnd::_server;
std::string WebsocketEndToEnd::_httpPort;
std::string WebsocketEndToEnd::_wsPort;
std::string WebsocketEndToEnd::_clientUrlLine;
std::string WebsocketEndToEnd::_token;

TEST_F(WebsocketEndToEnd, TheClientUrlCarriesTheWebsocketPort) {
    EXPECT_NE(std::string::npos, _clientUrlLine.find("?http_port=" + _httpPort + "&ws_port=" + _wsPort + "&"))
        << _clientUrlLine;
}

TEST_F(WebsocketEndToEnd, ARequestIsAnsweredInTheEnvelope) {
    // The first two messages are malformed (not JSON, and a method given as a string), so the
    // answer is expected to come from the third alone. The answer "1\n{...}" is opcode 1 (text)
    // followed by the JSON, which `substr(2)` isolates.
    const std::string answer =
        probe("-", {"not json", R"({"path": "/websocket", "mthd": "POST", "tag": "dropped"})",
                    R"({"path": "/websocket", "mthd": 3, "tag": "x"})"});
    ASSERT_EQ(0u, answer.find("1\n")) << answer; // a text message
    json::Object reply;
    ASSERT_NO_THROW(json::Reader::Read(reply, answer.substr(2))) << answer;
    EXPECT_EQ("1.0", reply["zkf_rpc"].as<json::String>().value());
    EXPECT_EQ("zkf.ws.reply", reply["method"].as<json::String>().value());
    EXPECT_EQ(0, reply["status"].as<json::Number>().value());
    EXPECT_EQ("x", reply["tag"].as<json::String>().value());
    const json::Array& params = reply["params"].as<json::Array>();
    ASSERT_EQ(1u, params.size());
    EXPECT_GE(params[0]["websocketId"].as<json::Number>().value(), 1000);
}

TEST_F(WebsocketEndToEnd, OnlyThePagesOfTheServerItselfMayConnect) {
    const std::string request = R"({"path": "/nothing", "tag": "n"})";
    // Both a foreign site and an origin naming the WebSocket port, rather than the HTTP port, are
    // refused at the handshake.
    EXPECT_EQ("refused 403\n", probe("http://evil.example", {request}));
    EXPECT_EQ("refused 403\n", probe("http://127.0.0.1:" + _wsPort, {request}));
    // The same request from either loopback name with the HTTP port is accepted and gets a text
    // reply.
    for (const std::string& origin : {"http://localhost:" + _httpPort, "http://127.0.0.1:" + _httpPort})
        EXPECT_EQ(0u, probe(origin, {request}).find("1\n")) << origin;
}

TEST_F(WebsocketEndToEnd, TheDemoPageConnectsOverTheWebsocket) {
    if (!boost::filesystem::exists("/usr/bin/chromium"))
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps scripts/test-packages.txt)";
    // Skips past "Client URL: ", which is 12 characters long, to keep only the URL itself.
    const std::string clientUrl = _clientUrlLine.substr(_clientUrlLine.find("Client URL: ") + 12);
    bp::ipstream output;
    // page_text.py gets the client URL, "status", the expected text and "30". Its stdout is
    // compared whole, including the trailing newline.
    bp::child python("/usr/bin/python3",
                     bp::args({std::string(ZK_SOURCE_DIR) + "/tests/websocket/page_text.py", clientUrl,
                               "status", "The server is running", "30"}),
                     bp::std_out > output, bp::std_err > bp::null, bp::std_in < bp::null);
    const std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    python.wait();
    // The page says the server runs once its WebSocket opened and attached.
    EXPECT_EQ("The server is running\n", text);
}

} // namespace
