// The real quorvane-server tried as a hostile client would: big uploads,
// clients that never read, connections that stall, refusals in a flood. What
// the server holds is read from its /proc entries.
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using ZK::Test::ServerProcess;

const std::size_t MiB = 1024 * 1024;

class HostileLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _content = std::make_unique<ZK::Test::TempDir>();
        _content->write("small.html", "<p>small</p>");
        boost::filesystem::resize_file(_content->write("big.bin", ""), 10 * MiB);
        // Memory that the sanitizer keeps after it is freed would hide what
        // the server itself holds.
        const char* options = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":quarantine_size_mb=0").c_str(), 1);
        _server = std::make_unique<ServerProcess>(std::vector<std::string>{
            "--http-port", "0", "--no-ws", "--no-pipe", "--content", _content->path()});
        std::string started;
        ASSERT_TRUE(_server->waitForLine("Application server started on ports http: ", &started));
        std::smatch port;
        ASSERT_TRUE(std::regex_search(started, port, std::regex("http: (\\d+)")));
        _port = static_cast<unsigned short>(std::stoi(port[1].str()));
    }
    static void TearDownTestSuite() {
        _server->sendSignal(SIGINT);
        EXPECT_EQ(0, _server->finish()) << _server->errorText();
        _server.reset();
        _content.reset();
    }

    // A field of the server's /proc status in KiB: "VmRSS" now, "VmHWM" the
    // peak since resetPeak.
    static long statusKiB(const std::string& field) {
        std::ifstream status("/proc/" + std::to_string(_server->pid()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.compare(0, field.size() + 1, field + ":") == 0)
                return std::stol(line.substr(field.size() + 1));
        }
        return -1;
    }
    static void resetPeak() {
        std::ofstream(("/proc/" + std::to_string(_server->pid()) + "/clear_refs")) << "5";
    }

    // A connected client that gives up waiting for the server after bound.
    static std::unique_ptr<tcp::socket> connect(asio::io_service& service,
                                                std::chrono::seconds bound = std::chrono::seconds(30)) {
        auto socket = std::make_unique<tcp::socket>(service);
        socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), _port));
        const timeval time{static_cast<time_t>(bound.count()), 0};
        setsockopt(socket->native_handle(), SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
        return socket;
    }
    // Reads until the server closes; error tells how the reading ended.
    static std::string readAll(tcp::socket& socket, boost::system::error_code& error) {
        std::string answer;
        char buffer[4096];
        while (!error)
            answer.append(buffer, socket.read_some(asio::buffer(buffer), error));
        return answer;
    }
    static std::string exchange(const std::string& request) {
        asio::io_service service;
        auto socket = connect(service);
        asio::write(*socket, asio::buffer(request));
        boost::system::error_code error;
        return readAll(*socket, error);
    }

    static std::unique_ptr<ZK::Test::TempDir> _content;
    static std::unique_ptr<ServerProcess> _server;
    static unsigned short _port;
};

std::unique_ptr<ZK::Test::TempDir> HostileLoad::_content;
std::unique_ptr<ServerProcess> HostileLoad::_server;
unsigned short HostileLoad::_port;

// Four clients stream 256 MiB each, one with a foreign Origin: each is
// answered from its head, and the server never holds the bodies.
TEST_F(HostileLoad, ConcurrentBigUploadsKeepTheServerSmall) {
    const long idle = statusKiB("VmRSS");
    resetPeak();
    const char* const origins[] = {"", "", "", "Origin: http://evil.example\r\n"};
    std::vector<std::string> answers(std::size(origins));
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < std::size(origins); ++i) {
        clients.emplace_back([&, i] {
            asio::io_service service;
            auto socket = connect(service);
            asio::write(*socket, asio::buffer("POST /websocket HTTP/1.1\r\nHost: localhost\r\n" +
                                              std::string(origins[i]) + "Content-Length: 268435456\r\n\r\n"));
            // The body goes on while the answer is read, as a client that
            // does not look for an early answer would send it.
            std::thread body([&socket] {
                const std::string block(64 * 1024, 'u');
                boost::system::error_code error;
                for (std::size_t sent = 0; sent < 256 * MiB && !error; sent += block.size())
                    asio::write(*socket, asio::buffer(block), error);
            });
            std::string answer;
            boost::system::error_code error;
            asio::read_until(*socket, asio::dynamic_buffer(answer), "\r\n", error);
            answers[i] = answer;
            socket->shutdown(tcp::socket::shutdown_both, error);
            body.join();
        });
    }
    for (auto& client : clients)
        client.join();
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(0u, answers[i].find(i == 3 ? "HTTP/1.0 403 Forbidden\r\n" : "HTTP/1.0 400 Bad Request\r\n"))
            << answers[i];
    EXPECT_LT(statusKiB("VmHWM") - idle, 100 * 1024) << "KiB above idle";
}

// 200 clients ask for a 10 MiB file and never read it: the file is streamed
// from disk as each socket drains, so they cost no copies of it, and other
// clients are served meanwhile.
TEST_F(HostileLoad, ClientsThatNeverReadAFileKeepTheServerSmall) {
    const long idle = statusKiB("VmRSS");
    resetPeak();
    asio::io_service service;
    std::vector<std::unique_ptr<tcp::socket>> stalled;
    for (int i = 0; i < 200; ++i) {
        stalled.push_back(connect(service));
        asio::write(*stalled.back(), asio::buffer(std::string("GET /content/big.bin HTTP/1.0\r\n\r\n")));
    }
    // Each stalled client holds what its socket buffers take; one that reads
    // gets the whole file.
    char first[4096];
    EXPECT_EQ(sizeof first, asio::read(*stalled.front(), asio::buffer(first)));
    const std::string small = exchange("GET /content/small.html HTTP/1.0\r\n\r\n");
    EXPECT_NE(std::string::npos, small.find("\r\n\r\n<p>small</p>")) << small;
    const std::string whole = exchange("GET /content/big.bin HTTP/1.0\r\n\r\n");
    EXPECT_EQ(10 * MiB, whole.size() - whole.find("\r\n\r\n") - 4);
    EXPECT_LT(statusKiB("VmHWM") - idle, 300 * 1024) << "KiB above idle";
}

TEST_F(HostileLoad, SilentAndHalfSentConnectionsAreClosedWithinAMinute) {
    const std::string sent[] = {"", "GET /content/small.html HTTP/1.1\r\nHost: loc"};
    std::vector<std::thread> clients;
    std::string answers[std::size(sent)];
    boost::system::error_code errors[std::size(sent)];
    for (std::size_t i = 0; i < std::size(sent); ++i) {
        clients.emplace_back([&, i] {
            asio::io_service service;
            auto socket = connect(service, std::chrono::seconds(60));
            asio::write(*socket, asio::buffer(sent[i]));
            answers[i] = readAll(*socket, errors[i]);
        });
    }
    for (auto& client : clients)
        client.join();
    for (std::size_t i = 0; i < std::size(sent); ++i) {
        EXPECT_EQ("", answers[i]);
        // Closed by the server, not given up by the client's bound.
        EXPECT_EQ(asio::error::eof, errors[i]) << errors[i].message();
    }
}

TEST_F(HostileLoad, HeadHasNoBodyAndGarbageGets400) {
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Length: 10485760\r\nContent-Type: text/plain\r\n"
              "Cache-Control: max-age=86400\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: "
              "no-referrer\r\n\r\n",
              exchange("HEAD /content/big.bin HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    for (const std::string garbage : {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", "GET\r\n\r\n",
                                      "GET / HTTP/1.1\r\nno colon\r\n\r\n"})
        EXPECT_EQ(0u, exchange(garbage).find("HTTP/1.0 400 Bad Request\r\n")) << garbage;
}

// Any web page can make a browser send requests with a foreign Host: the
// warning about them is written a few times per second at most, with a count
// of those left out.
TEST_F(HostileLoad, RefusalWarningsAreThrottledWithACount) {
    const std::string foreign = "GET /content/small.html HTTP/1.1\r\nHost: evil.example\r\n\r\n";
    const int flood = 300;
    for (int i = 0; i < flood; ++i)
        ASSERT_EQ(0u, exchange(foreign).find("HTTP/1.0 403 Forbidden\r\n"));
    // Once the throttle's interval has passed, the next warning is written
    // with the count of the ones left out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    exchange(foreign);
    int written = 0;
    int total = 0;
    std::string line;
    while (total <= flood && _server->waitForLine("Refused a request naming another site", &line)) {
        ++written;
        ++total;
        std::smatch leftOut;
        if (std::regex_search(line, leftOut, std::regex("\\(and (\\d+) more since the last warning\\)")))
            total += std::stoi(leftOut[1].str());
    }
    EXPECT_GT(total, flood);
    EXPECT_LT(written, flood / 10);
}

} // namespace
