#include "HttpTestSupport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

namespace ip = boost::asio::ip;

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// While no file descriptor is left, every accept fails at once; the server
// must wait for one instead of accepting again in a busy loop, and serve the
// waiting clients once descriptors are back.
TEST(HttpServer, WaitsForAFreeDescriptorWithoutSpinning) {
    // The undefined-behaviour sanitizer checks a type it meets for the first
    // time through a pipe, which it cannot create while descriptors are out:
    // let it meet the retry timer's type and a served request's types now.
    {
        boost::asio::io_service service;
        boost::asio::steady_timer timer(service, std::chrono::milliseconds(0));
        timer.async_wait([](const boost::system::error_code&) {});
        service.run();
    }
    ZK::Test::ServerFixture fixture;
    ASSERT_EQ(0u, fixture.get("/first").find("HTTP/1.0 200 OK\r\n"));
    const ip::tcp::endpoint server(ip::make_address(ZK::Test::serverAddress()),
                                   static_cast<unsigned short>(fixture.server().getPort()));
    boost::asio::io_service service;
    std::vector<std::unique_ptr<ip::tcp::socket>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<ip::tcp::socket>(service));
        clients.back()->open(server.protocol());
    }

    rlimit original{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &original));
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit exhausted = original;
    exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &exhausted));
    for (auto& client : clients)
        client->connect(server);
    const double before = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double used = processCpuSeconds() - before;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &original));
    // A busy loop uses the whole 0.3 s; waiting uses next to nothing.
    EXPECT_LT(used, 0.1);

    for (auto& client : clients) {
        const std::string request = "GET /again HTTP/1.0\r\n\r\n";
        boost::asio::write(*client, boost::asio::buffer(request));
        std::string answer;
        boost::system::error_code error;
        boost::asio::read(*client, boost::asio::dynamic_buffer(answer), error);
        EXPECT_EQ(0u, answer.find("HTTP/1.0 200 OK\r\n")) << answer;
    }
    EXPECT_EQ(clients.size() + 1, fixture.listener().requests().size());
}

} // namespace
