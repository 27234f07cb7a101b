#include <ZKFramework/HttpServer/ConnectionSocket.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>

namespace {

namespace ip = boost::asio::ip;

// A connected pair on IPv4 loopback: the client end and the accepted
// descriptor, which the socket under test takes over.
struct ConnectedPair {
    explicit ConnectedPair(boost::asio::io_service& service) : client(service) {
        ip::tcp::acceptor acceptor(service, ip::tcp::endpoint(ip::make_address("127.0.0.1"), 0));
        client.connect(acceptor.local_endpoint());
        ip::tcp::socket accepted(service);
        acceptor.accept(accepted);
        descriptor = accepted.release();
    }
    // What the client reads until the other end is shut down.
    std::string readToEnd() {
        std::string received;
        boost::system::error_code error;
        boost::asio::read(client, boost::asio::dynamic_buffer(received), error);
        EXPECT_EQ(boost::asio::error::eof, error);
        return received;
    }

    ip::tcp::socket client;
    int descriptor = -1;
};

bool isOpenDescriptor(int descriptor) {
    return fcntl(descriptor, F_GETFD) != -1;
}

enum class Closing { ShutDown, Close, Destroy };

struct Case {
    const char* name;
    bool attach;
    Closing closing;
};

// Raw or attached, every way of letting the socket go closes the descriptor
// exactly once and the client sees the end; a second close does nothing.
TEST(ConnectionSocket, EveryPathClosesTheDescriptorOnce) {
    const Case cases[] = {
        {"raw, shut down", false, Closing::ShutDown}, {"raw, closed", false, Closing::Close},
        {"raw, destroyed", false, Closing::Destroy},  {"attached, shut down", true, Closing::ShutDown},
        {"attached, closed", true, Closing::Close},   {"attached, destroyed", true, Closing::Destroy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::asio::io_service service;
        ConnectedPair pair(service);
        auto socket = std::make_unique<ZK::ConnectionSocket>(service, pair.descriptor, ip::tcp::v4());
        EXPECT_EQ(pair.descriptor, socket->descriptor());
        if (c.attach) {
            ASSERT_TRUE(socket->attach());
            EXPECT_TRUE(socket->attach());
            EXPECT_EQ(pair.descriptor, socket->attached().native_handle());
        }
        boost::asio::write(pair.client, boost::asio::buffer(std::string("ping")));
        switch (c.closing) {
        case Closing::ShutDown:
            socket->shutDownAndClose();
            break;
        case Closing::Close:
            socket->close();
            break;
        case Closing::Destroy:
            socket.reset();
            break;
        }
        if (socket) {
            EXPECT_EQ(-1, socket->descriptor());
            EXPECT_FALSE(socket->attach());
            socket->close();
            socket->shutDownAndClose();
        }
        EXPECT_FALSE(isOpenDescriptor(pair.descriptor));
        // Closed with unread input the kernel may reset instead of ending:
        // the client sees the socket go either way.
        std::string received;
        boost::system::error_code error;
        boost::asio::read(pair.client, boost::asio::dynamic_buffer(received), error);
        EXPECT_TRUE(error == boost::asio::error::eof || error == boost::asio::error::connection_reset)
            << error.message();
        EXPECT_EQ("", received);
        socket.reset();
    }
}

// Once attached, the I/O service's operations work on the same socket, and a
// shutdown still reaches the client as an orderly end.
TEST(ConnectionSocket, AttachedSocketServesTheServiceAndShutsDownInOrder) {
    boost::asio::io_service service;
    ConnectedPair pair(service);
    ZK::ConnectionSocket socket(service, pair.descriptor, ip::tcp::v4());
    ASSERT_TRUE(socket.attach());
    boost::asio::write(socket.attached(), boost::asio::buffer(std::string("answer")));
    socket.shutDownAndClose();
    EXPECT_EQ("answer", pair.readToEnd());
}

// After its sending side is shut down the client sees the end, and what the
// client still sends can be read (a refused client's bytes are read and
// dropped until it goes).
TEST(ConnectionSocket, ShutDownSendingKeepsTheReadingSide) {
    boost::asio::io_service service;
    ConnectedPair pair(service);
    ZK::ConnectionSocket socket(service, pair.descriptor, ip::tcp::v4());
    ASSERT_TRUE(socket.attach());
    socket.shutDownSending();
    EXPECT_EQ("", pair.readToEnd());
    boost::asio::write(pair.client, boost::asio::buffer(std::string("late")));
    std::string received(4, '\0');
    boost::asio::read(socket.attached(), boost::asio::buffer(&received[0], received.size()));
    EXPECT_EQ("late", received);
}

} // namespace
