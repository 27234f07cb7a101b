// The real quorvane-server's WebSocket transport against what one peer can
// make it hold: silent sockets, a large file for a client that reads and for
// one that does not.
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/process.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <unistd.h>

namespace {

namespace bp = boost::process;
using boost::asio::ip::tcp;
using ZK::Test::ServerProcess;
using ZK::Test::TempDir;

const std::size_t FileSize = 50 * 1024 * 1024;

class WebsocketBoundsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        _server = std::make_unique<ServerProcess>(std::vector<std::string>{
            "--http-port", "0", "--ws-port", "0", "--no-pipe", "--content", _content.path()});
        std::string started, clientUrl;
        ASSERT_TRUE(_server->waitForLine("Application server started on ports http: ", &started));
        std::smatch port;
        ASSERT_TRUE(std::regex_search(started, port, std::regex("ws: (\\d+)$")));
        _wsPort = port[1];
        ASSERT_TRUE(_server->waitForLine("Client URL: ", &clientUrl));
        std::smatch token;
        ASSERT_TRUE(std::regex_search(clientUrl, token, std::regex("#token=([0-9a-f]+)")));
        _url = "ws://127.0.0.1:" + _wsPort + "/?token=" + std::string(token[1]);
    }
    void TearDown() override {
        if (!_server)
            return;
        _server->sendSignal(SIGINT);
        EXPECT_EQ(0, _server->finish()) << _server->errorText();
    }

    std::string script(const std::string& name) const {
        return std::string(ZK_SOURCE_DIR) + "/tests/websocket/" + name;
    }
    // Runs a Python client to its end; what it printed.
    static std::string runClient(const std::vector<std::string>& arguments) {
        return ZK::Test::runProgram("/usr/bin/python3", arguments);
    }
    // A file of random bytes (no valid UTF-8 text) in the content folder;
    // its SHA-256 in hex.
    std::string writeRandomFile(const std::string& name) const {
        std::string bytes(FileSize, '\0');
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            const std::uint64_t value = random();
            std::memcpy(&bytes[i], &value, 8);
        }
        _content.write(name, bytes);
        const std::string sum = ZK::Test::runProgram("sha256sum", {_content.file(name)});
        return sum.substr(0, sum.find(' '));
    }

    TempDir _content;
    std::unique_ptr<ServerProcess> _server;
    std::string _wsPort;
    std::string _url;
};

TEST_F(WebsocketBoundsEndToEnd, SilentSocketsWithoutTheTokenCannotKeepAClientOut) {
    boost::asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> silent;
    const tcp::endpoint server(boost::asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(std::stoi(_wsPort)));
    for (int i = 0; i < 300; ++i) {
        silent.push_back(std::make_unique<tcp::socket>(io));
        silent.back()->connect(server);
    }
    // Every silent socket has been accepted (or pushed out) before the
    // client comes: the server serves connections in the order they came.
    const std::string answer =
        runClient({script("ws_probe.py"), _url, "-", R"({"path": "/websocket", "mthd": 3, "tag": "t"})"});
    ASSERT_EQ(0u, answer.find("1\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\"websocketId\"")) << answer;
    EXPECT_TRUE(_server->waitForLine("[WRN] WSSVR: Ended the oldest of 64 unfinished opening handshakes"));
}

TEST_F(WebsocketBoundsEndToEnd, FilesAskedForAtOnceAreEachMatchedToTheirTagWhole) {
    // A 50 MB file of random bytes, the framework's own client module and
    // an absent file, asked for at once on one connection: every byte and
    // the error come back under the tag that asked.
    const std::string sum = writeRandomFile("big.bin");
    const std::string module = std::string(ZK_SOURCE_DIR) + "/ZKFramework/AppServer/client/client.js";
    const std::string moduleSum = ZK::Test::runProgram("sha256sum", {module});
    const std::string moduleSize = ZK::Test::runProgram("stat", {"-c", "%s", module});
    const std::string printed = runClient({script("ws_file.py"), _url, "read", "/content/big.bin",
                                           "/content/zkf/client.js", "/content/absent.bin"});
    EXPECT_EQ("t0 file " + std::to_string(FileSize) + " text/plain sha256 " + sum + "\n" + "t1 file " +
                  moduleSize.substr(0, moduleSize.find('\n')) + " text/javascript sha256 " +
                  moduleSum.substr(0, moduleSum.find(' ')) + "\n" + "t2 error 404 No such file\n",
              printed);
}

TEST_F(WebsocketBoundsEndToEnd, AClientThatStopsReadingIsClosedWithOneLogLine) {
    writeRandomFile("big.bin");
    bp::opstream input;
    bp::ipstream output;
    bp::child python("/usr/bin/python3", bp::args({script("ws_file.py"), _url, "stall", "/content/big.bin"}),
                     bp::std_out > output, bp::std_err > bp::null, bp::std_in < input);
    std::string line;
    ASSERT_TRUE(std::getline(output, line));
    EXPECT_EQ("sent", line);
    // The server waits for the client to read, then gives up after the
    // stall timeout (30 s).
    ASSERT_TRUE(_server->waitForLine("[WRN] WSSVR: Closing a connection that stopped reading ("));
    input << "read now" << std::endl;
    ASSERT_TRUE(std::getline(output, line));
    std::smatch count;
    ASSERT_TRUE(std::regex_match(line, count, std::regex("bytes (\\d+) closed"))) << line;
    EXPECT_LT(std::stoull(count[1]), FileSize);
    python.wait();
    // Nothing more about that connection: it was said once.
    _server->sendSignal(SIGINT);
    EXPECT_EQ(0, _server->finish());
    for (const std::string& logged : _server->outputLines())
        EXPECT_EQ(std::string::npos, logged.find("Message not sent")) << logged;
    _server.reset();
}

TEST_F(WebsocketBoundsEndToEnd, AMessageThatIsNoRequestIsDroppedWithAWarning) {
    const std::string answer =
        runClient({script("ws_probe.py"), _url, "-", "not json", R"({"path": "/websocket", "mthd": 3.5})",
                   R"({"path": "/websocket", "mthd": 3, "tag": "t"})"});
    ASSERT_EQ(0u, answer.find("1\n")) << answer;
    EXPECT_TRUE(
        _server->waitForLine("[WRN] WSSVR: Dropped a message that is no request (not a JSON object: "));
}

} // namespace
