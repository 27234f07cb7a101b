/*
 * Tests the asio server base through a minimal subclass whose getAddress reports the scheme "ws"
 * with the base's host and port, counts its calls and can be made to fail. The tests cover three
 * things: the server's own I/O service, which starts once on one thread and can be stopped twice;
 * a lent service that the server must leave running; and a base URL that follows the port.
 */
#include <ZKFramework/Transport/AsioServerBase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

class TestServer : public ZK::AsioServerBase {
public:
    bool getAddress(ZK::ServerAddress& address) override {
        ++addressCalls;
        address.scheme = "ws";
        address.host = _host;
        address.port = static_cast<uint16_t>(_port);
        // When hasAddress is false the base gets no address, and getBaseUrl answers "".
        return hasAddress;
    }
    size_t threadCount() const { return _threads.size(); }
    bool ownsIoService() const { return _ownsIoService; }

    bool hasAddress = true;
    int addressCalls = 0;
};

TEST(AsioServerBase, OwnedServiceRunsOnOneThreadStartedOnce) {
    TestServer server;
    EXPECT_EQ(9002, server.getPort());
    server.startIoService();
    boost::asio::io_service* service = server.getIoService();
    // A second start keeps the same service and does not add a thread.
    server.startIoService();
    EXPECT_EQ(service, server.getIoService());
    EXPECT_EQ(1u, server.threadCount());
    std::promise<void> ran;
    // The posted handler completes only if the service's thread is running.
    service->post([&ran] { ran.set_value(); });
    ran.get_future().wait();
    server.stopIoService();
    EXPECT_EQ(0u, server.threadCount());
    server.stopIoService();
}

TEST(AsioServerBase, LeavesALentServiceRunning) {
    boost::asio::io_service lent;
    boost::asio::io_service::work work(lent);
    std::thread runner([&lent] { lent.run(); });
    {
        TestServer server;
        server.getIoService(); // its own service first, stopped by the lending
        server.setIoService(&lent);
        EXPECT_FALSE(server.ownsIoService());
        EXPECT_EQ(0u, server.threadCount());
        EXPECT_EQ(&lent, server.getIoService());
        // Stopping, lending again and destroying the server must all leave the lent service
        // running, as the later post shows.
        server.stopIoService();
        server.setIoService(&lent);
    }
    std::promise<void> ran;
    lent.post([&ran] { ran.set_value(); });
    ran.get_future().wait();
    lent.stop();
    runner.join();
}

TEST(AsioServerBase, BaseUrlFollowsThePortAndRetriesWithoutAddress) {
    TestServer server;
    server.hasAddress = false;
    EXPECT_EQ("", server.getBaseUrl());
    server.hasAddress = true;
    EXPECT_EQ("ws://localhost:9002", server.getBaseUrl());
    EXPECT_EQ("ws://localhost:9002", server.getBaseUrl());
    // The failed call and the first successful one reach getAddress. The third call reuses the
    // URL.
    EXPECT_EQ(2, server.addressCalls);
    server.setPort(8081);
    EXPECT_EQ("ws://localhost:8081", server.getBaseUrl());
    server.setPort(0);
    // Port 0 leaves the port out of the URL.
    EXPECT_EQ("ws://localhost", server.getBaseUrl());
}

} // namespace
