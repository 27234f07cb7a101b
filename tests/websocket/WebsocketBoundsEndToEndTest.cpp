// The real quorvane-server's WebSocket transport against what one peer can
// make it hold: silent sockets, a large file for a client that reads and for
// one that does not; and many silent and slow readers of files against what
// the other clients of every transport get meanwhile.
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/filesystem.hpp>
#include <boost/process.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <thread>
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
        std::vector<std::string> arguments{"--http-port", "0",         "--ws-port",
                                           "0",           "--content", _content.path()};
        const std::vector<std::string> more = extraArguments();
        arguments.insert(arguments.end(), more.begin(), more.end());
        _server = std::make_unique<ServerProcess>(arguments);
        std::string started, clientUrl;
        ASSERT_TRUE(_server->waitForLine("Application server started on ports http: ", &started));
        std::smatch port;
        ASSERT_TRUE(std::regex_search(started, port, std::regex("http: (\\d+), ws: (\\d+)$"))) << started;
        _httpPort = port[1];
        _wsPort = port[2];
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

    virtual std::vector<std::string> extraArguments() const { return {"--no-pipe"}; }

    std::string script(const std::string& name) const {
        return std::string(ZK_SOURCE_DIR) + "/tests/websocket/" + name;
    }
    // Runs a Python client to its end; what it printed.
    static std::string runClient(const std::vector<std::string>& arguments) {
        return ZK::Test::runProgram("/usr/bin/python3", arguments);
    }
    // A file of random bytes (no valid UTF-8 text) in the content folder;
    // its SHA-256 in hex.
    std::string writeRandomFile(const std::string& name, std::size_t size = FileSize) const {
        std::string bytes(size, '\0');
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
    std::string _httpPort;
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

// The same server with every transport, and a stall timeout short enough
// for a test (3 s instead of 30 s; the queue mark keeps its 1 MiB).
class SendPacingEndToEnd : public WebsocketBoundsEndToEnd {
protected:
    static constexpr int StallSeconds = 3;
    // The thread sanitizer slows the server several times: fewer silent
    // clients show the same, within the same bounds.
#if defined(__SANITIZE_THREAD__)
    static constexpr int SilentClients = 50;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    static constexpr int SilentClients = 50;
#else
    static constexpr int SilentClients = 200;
#endif
#else
    static constexpr int SilentClients = 200;
#endif
    std::vector<std::string> extraArguments() const override {
        return {"--pipe", _pipe, "--stall-timeout", std::to_string(StallSeconds * 1000)};
    }
    std::string _pipe = _content.file("run/pipe");
};

TEST_F(SendPacingEndToEnd, SilentAndSlowReadersParkNoThreadAndSlowOnesGetTheirWholeFile) {
    // 200 WebSocket clients ask for a 90 MB file and never read; four
    // WebSocket clients and one HTTP client read an 8 MB file (more than the
    // kernel's buffers and the queue mark hold, so its sender waits for
    // them) at 16 KiB/s for five stall timeouts, then at full speed.
    // Meanwhile /content/index.html is asked for over every transport.
    const std::size_t slowSize = 8 * 1024 * 1024;
    const std::string slowSum = writeRandomFile("slow.bin", slowSize);
    _content.write("index.html", "<html><body>" + std::string(20000, 'p') + "</body></html>");
    _content.write("big.bin", "");
    boost::filesystem::resize_file(_content.file("big.bin"), 90 * 1000 * 1000);
    const int silent = SilentClients, slow = 4, slowSeconds = 5 * StallSeconds;
    // The server's lines are read all along, so its log never waits on the
    // pipe, and the silent clients' closes are counted as they come.
    const std::string closing = "[WRN] WSSVR: Closing a connection that stopped reading (";
    std::atomic<int> closesSeen{0};
    std::thread serverLines([this, &closing, &closesSeen] {
        while (_server->waitForLine(closing))
            ++closesSeen;
    });
    bp::ipstream output;
    bp::child python(
        "/usr/bin/python3",
        bp::args({script("ws_pacing.py"), _url, _httpPort, std::string(ZK_TEST_BIN_DIR) + "/qvpipe", _pipe,
                  std::to_string(silent), std::to_string(slow), std::to_string(slowSeconds)}),
        bp::std_out > output, bp::std_err > bp::null);
    std::vector<std::string> printed;
    for (std::string line; std::getline(output, line);)
        printed.push_back(line);
    python.wait();
    // A server under the thread sanitizer closes the last silent clients some
    // seconds after the first: they are waited for (bounded) before the stop.
    for (int tenths = 0; closesSeen < silent && tenths < 600; ++tenths)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    _server->sendSignal(SIGINT);
    serverLines.join();
    EXPECT_EQ(0, _server->finish()) << _server->errorText();
    const std::vector<std::string> logged = _server->outputLines();
    _server.reset();

    ASSERT_FALSE(printed.empty());
    std::smatch sent;
    ASSERT_TRUE(std::regex_match(printed[0], sent, std::regex("silent sent ([0-9.]+) ([0-9.]+)")))
        << printed[0];
    const double firstAsked = std::stod(sent[1]), lastAsked = std::stod(sent[2]);
    std::set<std::string> probed, slowDone;
    for (const std::string& line : printed) {
        std::cout << line << std::endl; // the figures
        std::smatch match;
        if (std::regex_match(line, match, std::regex("probe (\\w+) (\\d+) (\\d+) (\\d+)"))) {
            probed.insert(match[1]);
            EXPECT_GT(std::stoi(match[2]), 0) << line;
            // Answered while every silent client waits for room: a bound no
            // transport meets with its workers parked (four at a time for a
            // stall timeout each: 200 silent clients would take 150 s),
            // generous for the thread sanitizer on a loaded machine.
            EXPECT_LT(std::stoi(match[3]), 30000) << line;
            EXPECT_EQ("0", match[4].str()) << line;
        } else if (std::regex_match(line, match,
                                    std::regex("slow (\\w+) (\\d+) (\\d+) ([0-9a-f]+) (\\S+)"))) {
            slowDone.insert(match[1].str() + match[2].str());
            EXPECT_EQ(std::to_string(slowSize), match[3].str()) << line;
            EXPECT_EQ(slowSum, match[4].str()) << line;
            EXPECT_EQ("whole", match[5].str()) << line;
        }
    }
    EXPECT_EQ((std::set<std::string>{"http", "ipc", "ws"}), probed);
    EXPECT_EQ(static_cast<std::size_t>(slow + 1), slowDone.size());
    // Every silent client was closed as one that stopped reading, at the
    // stall timeout (the log tells the second), and no slow one.
    int closed = 0;
    std::time_t firstClosed = 0, lastClosed = 0;
    for (const std::string& line : logged) {
        if (line.find(closing) == std::string::npos)
            continue;
        std::tm when{};
        ASSERT_TRUE(strptime(line.c_str(), "%y-%m-%d %H:%M:%S", &when)) << line;
        when.tm_isdst = -1;
        const std::time_t at = std::mktime(&when);
        firstClosed = closed++ ? std::min(firstClosed, at) : at;
        lastClosed = std::max(lastClosed, at);
    }
    EXPECT_EQ(silent, closed);
    std::cout << "silent clients closed " << firstClosed - firstAsked << " to " << lastClosed - lastAsked
              << " s after they asked (stall timeout " << StallSeconds << " s)" << std::endl;
    // Whole seconds in the log: a second's slack below, and above the
    // quarter of the stall timeout the count waits for, generous slack for
    // the sanitizers (200 closing handshakes under the thread sanitizer).
    EXPECT_GE(firstClosed, firstAsked + StallSeconds - 1);
    EXPECT_LE(lastClosed, lastAsked + StallSeconds + 30);
}
