#include "Transport/LoopbackListener.h"
#include "HttpTestSupport.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/read.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace ip = boost::asio::ip;
using ZK::LoopbackListener;

// A listener on a service that its own thread runs, recording the sockets it
// accepts (and keeping them when keep says so). Its pacing after a failed
// accept is pinned by the HTTP server's test with no descriptor left.
class ListenerFixture {
public:
    explicit ListenerFixture(LoopbackListener::Addresses addresses, bool keep = true)
        : _work(boost::asio::make_work_guard(_service)), _gate(std::make_shared<ZK::HandlerGate>()) {
        boost::system::error_code error;
        listening = _listener.listen(_service, addresses, 0, error);
        EXPECT_TRUE(listening) << error.message();
        _listener.startAccepting(_gate, [this, keep](int descriptor, const ip::tcp& protocol) {
            std::lock_guard<std::mutex> lock(_lock);
            (keep ? _kept : _given).push_back(descriptor);
            _families.push_back(protocol.family());
            return keep;
        });
        _thread = std::thread([this] { _service.run(); });
    }
    ~ListenerFixture() {
        _gate->close(true);
        _listener.close();
        _work.reset();
        _service.stop();
        _thread.join();
        for (int descriptor : _kept)
            close(descriptor);
    }

    int port() const { return _listener.port(); }
    std::size_t acceptedCount() {
        std::lock_guard<std::mutex> lock(_lock);
        return _families.size();
    }
    std::vector<int> families() {
        std::lock_guard<std::mutex> lock(_lock);
        return _families;
    }
    std::vector<int> given() {
        std::lock_guard<std::mutex> lock(_lock);
        return _given;
    }

    bool listening = false;

private:
    boost::asio::io_service _service;
    boost::asio::executor_work_guard<boost::asio::io_service::executor_type> _work;
    std::shared_ptr<ZK::HandlerGate> _gate;
    LoopbackListener _listener;
    std::thread _thread;
    std::mutex _lock;
    std::vector<int> _kept;
    std::vector<int> _given;
    std::vector<int> _families;
};

bool connects(boost::asio::io_service& service, const std::string& address, int port) {
    ip::tcp::socket client(service);
    boost::system::error_code error;
    client.connect({ip::make_address(address), static_cast<unsigned short>(port)}, error);
    return !error;
}

TEST(LoopbackListener, BothLoopbackAddressesShareOnePort) {
    ListenerFixture fixture(LoopbackListener::Addresses::Both);
    ASSERT_TRUE(fixture.listening);
    boost::asio::io_service service;
    EXPECT_TRUE(connects(service, "127.0.0.1", fixture.port()));
    std::vector<int> expected{AF_INET};
    if (ZK::Test::hasIpv6Loopback()) {
        EXPECT_TRUE(connects(service, "::1", fixture.port()));
        expected.push_back(AF_INET6);
    }
    ASSERT_TRUE(ZK::Test::waitUntil([&] { return fixture.acceptedCount() == expected.size(); }));
    std::vector<int> families = fixture.families();
    std::sort(families.begin(), families.end());
    EXPECT_EQ(expected, families);
}

TEST(LoopbackListener, Ipv4ListensOnItsLoopbackAlone) {
    ListenerFixture fixture(LoopbackListener::Addresses::Ipv4);
    ASSERT_TRUE(fixture.listening);
    boost::asio::io_service service;
    EXPECT_TRUE(connects(service, "127.0.0.1", fixture.port()));
    if (ZK::Test::hasIpv6Loopback())
        EXPECT_FALSE(connects(service, "::1", fixture.port()));
    ASSERT_TRUE(ZK::Test::waitUntil([&] { return fixture.acceptedCount() == 1; }));
    EXPECT_EQ(std::vector<int>{AF_INET}, fixture.families());
}

// A socket that its handler does not take is closed by the listener.
TEST(LoopbackListener, ClosesASocketItsHandlerDeclines) {
    ListenerFixture fixture(LoopbackListener::Addresses::Ipv4, false);
    boost::asio::io_service service;
    ip::tcp::socket client(service);
    client.connect({ip::make_address("127.0.0.1"), static_cast<unsigned short>(fixture.port())});
    std::string received;
    boost::system::error_code error;
    boost::asio::read(client, boost::asio::dynamic_buffer(received), error);
    EXPECT_EQ(boost::asio::error::eof, error) << error.message();
    ASSERT_EQ(1u, fixture.given().size());
}

} // namespace
