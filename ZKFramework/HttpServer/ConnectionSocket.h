#pragma once

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace ZK {

// The socket of one connection and who holds it: first the connection alone
// (raw: plain non-blocking calls on the descriptor), then the I/O service as
// well (attached: for the operations that wait), at last nobody (closed).
// The owner guards it with its own lock wherever threads meet.
class ConnectionSocket {
public:
    // descriptor: an accepted socket, non-blocking, owned from here on.
    ConnectionSocket(boost::asio::io_service& service, int descriptor, const boost::asio::ip::tcp& protocol);
    ~ConnectionSocket();
    ConnectionSocket(const ConnectionSocket&) = delete;
    ConnectionSocket& operator=(const ConnectionSocket&) = delete;

    // -1 once closed.
    int descriptor() const { return _descriptor; }
    // Hands the socket to the I/O service, unless it is there already; false
    // when the socket is closed (or the service could not take it, which
    // closes it).
    bool attach();
    // The I/O service's socket; only after attach returned true.
    boost::asio::ip::tcp::socket& attached() { return _socket; }
    // Shuts the socket down in both directions and closes it. It leaves the
    // I/O service first, so that the shutdown does not wake the I/O thread
    // for a connection that is done: no operation of the service may wait on
    // it.
    void shutDownAndClose();
    // Shuts the sending direction down; the socket stays open for reading.
    void shutDownSending();
    // Closes the socket at once; the I/O service's operations on it end
    // with an error.
    void close();

private:
    enum class State { Raw, Attached, Closed };

    State _state = State::Raw;
    int _descriptor;
    const boost::asio::ip::tcp _protocol;
    boost::asio::ip::tcp::socket _socket;
};

} // namespace ZK
