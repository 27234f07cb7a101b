/*
 * Tests the loopback listener: one port shared by the IPv4 and IPv6 loopback addresses, refusal of
 * a port held on either address, close-on-exec listening sockets and closing a socket its handler
 * declines. ListenerFixture runs the accept loop on its own thread and records, under a mutex,
 * each descriptor and protocol family handed to its handler. Tests read those records from the
 * main thread through its accessors. Tests that need no accepting call listen directly on a local
 * service.
 */
#include "HttpTestSupport.h"
#include "support/PortHolder.h"
#include <ZKFramework/Transport/LoopbackListener.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/read.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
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
    // keep sets the handler's answer. When true the fixture keeps each descriptor and its
    // destructor closes them; when false the handler declines each one. Port 0 lets the system
    // choose a free port.
    explicit ListenerFixture(bool keep = true)
        : _work(boost::asio::make_work_guard(_service)), _gate(std::make_shared<ZK::HandlerGate>()) {
        boost::system::error_code error;
        // The result is stored in listening rather than asserted here, and the tests assert on it
        // themselves.
        listening = _listener.listen(_service, 0, error);
        EXPECT_TRUE(listening) << error.message();
        // The handler runs on the service thread, hence the lock; its return value tells the
        // listener whether the descriptor was taken.
        _listener.startAccepting(_gate, [this, keep](int descriptor, const ip::tcp& protocol) {
            std::lock_guard<std::mutex> lock(_lock);
            (keep ? _kept : _given).push_back(descriptor);
            _families.push_back(protocol.family());
            return keep;
        });
        // The work guard keeps run from returning while no accept is pending.
        _thread = std::thread([this] { _service.run(); });
    }
    // The gate is closed and the listener stopped before the thread is joined, and kept
    // descriptors are closed only after the join, so no handler call can add one later.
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
    // One family is recorded per accepted socket, kept or declined, so its size is the accept
    // count.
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

// Blocking connect; true when it succeeded. The client socket closes again on return.
bool connects(boost::asio::io_service& service, const std::string& address, int port) {
    ip::tcp::socket client(service);
    boost::system::error_code error;
    client.connect({ip::make_address(address), static_cast<unsigned short>(port)}, error);
    return !error;
}

// Connects once on each available loopback address to the one port and expects one accept per
// family. The families are sorted because the order of accepts across the two sockets is not
// fixed.
TEST(LoopbackListener, BothLoopbackAddressesShareOnePort) {
    ListenerFixture fixture;
    ASSERT_TRUE(fixture.listening);
    boost::asio::io_service service;
    EXPECT_TRUE(connects(service, "127.0.0.1", fixture.port()));
    std::vector<int> expected{AF_INET};
    if (ZK::Test::hasIpv6Loopback()) {
        EXPECT_TRUE(connects(service, "::1", fixture.port()));
        expected.push_back(AF_INET6);
    }
    // The test polls because accepts are recorded on the fixture's thread.
    ASSERT_TRUE(ZK::Test::waitUntil([&] { return fixture.acceptedCount() == expected.size(); }));
    std::vector<int> families = fixture.families();
    std::sort(families.begin(), families.end());
    EXPECT_EQ(expected, families);
}

// A browser may try either address for "localhost": a port another program
// holds on one of them is not served on the other alone.
TEST(LoopbackListener, APortHeldOnEitherAddressIsRefusedWhole) {
    if (!ZK::Test::hasIpv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback here";
    boost::asio::io_service service;
    // For each address, a holder occupies a port there, and listening on that port must then fail
    // with address_in_use. The failure names the busy address, for example "[::1]:<port>: Address
    // already in use".
    for (const std::string held : {"::1", "127.0.0.1"}) {
        const ZK::Test::PortHolder holder(held);
        ASSERT_TRUE(holder.holds()) << holder.error();
        const int port = holder.port();
        LoopbackListener listener;
        boost::system::error_code error;
        EXPECT_FALSE(listener.listen(service, port, error)) << held;
        EXPECT_EQ(boost::asio::error::address_in_use, error) << error.message();
        EXPECT_FALSE(listener.isListening());
        EXPECT_EQ((held == "::1" ? "[::1]:" : "127.0.0.1:") + std::to_string(port) +
                      ": Address already in use",
                  listener.failure());
        // Nothing of ours is left on the other address.
        const std::string other = held == "::1" ? "127.0.0.1" : "::1";
        // Binding the other address on the same port must succeed, showing the listener let go of
        // what it had opened there.
        EXPECT_TRUE(ZK::Test::PortHolder(other, port).holds()) << other;
    }
}

// The listening sockets are not handed to programs the server starts.
TEST(LoopbackListener, ListeningSocketsAreClosedOnExec) {
    boost::asio::io_service service;
    LoopbackListener listener;
    boost::system::error_code error;
    ASSERT_TRUE(listener.listen(service, 0, error)) << listener.failure();
    const std::string port = std::to_string(listener.port());
    std::size_t found = 0;
    // Scans the process's open descriptors, keeps those bound to the listener's port and requires
    // FD_CLOEXEC on each. Two are expected when an IPv6 loopback exists, otherwise one.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int descriptor = std::stoi(entry.path().filename().string());
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // Descriptors that are not sockets fail getsockname and are skipped.
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            continue;
        int bound = 0;
        if (address.ss_family == AF_INET)
            bound = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        else if (address.ss_family == AF_INET6)
            bound = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
        if (std::to_string(bound) != port)
            continue;
        ++found;
        EXPECT_NE(0, fcntl(descriptor, F_GETFD) & FD_CLOEXEC) << "descriptor " << descriptor;
    }
    EXPECT_EQ(ZK::Test::hasIpv6Loopback() ? 2u : 1u, found);
}

// A socket that its handler does not take is closed by the listener.
TEST(LoopbackListener, ClosesASocketItsHandlerDeclines) {
    // The handler declines every socket. The client's read ends with eof only because the listener
    // closed the declined connection, and the single entry in given shows the handler was asked
    // once.
    ListenerFixture fixture(false);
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
