#pragma once

#include "Transport/HandlerGate.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace ZK {

// The listening side of a socket transport: binds the loopback addresses
// and takes the connections that wait, on the I/O thread, every handler
// inside the transport's HandlerGate. All connections waiting are taken
// before the next wait (at most a turn's share, so that the open ones get
// their turn between); after a failed accept (typically: no descriptor
// left) it waits a while before it tries again, instead of spinning while
// the connection waits in the backlog.
class LoopbackListener {
public:
    enum class Addresses {
        // "::1" and "127.0.0.1" with one port, since "localhost" may name
        // either; "127.0.0.1" alone when "::1" cannot be bound.
        Both,
        // "127.0.0.1" alone.
        Ipv4,
    };
    // An accepted socket, non-blocking; the handler owns it from here on when
    // it returns true, else the listener closes it.
    using AcceptHandler = std::function<bool(int descriptor, const boost::asio::ip::tcp& protocol)>;
    // A failed accept, before the pause that follows it.
    using FailureHandler = std::function<void(const boost::system::error_code& error)>;

    LoopbackListener() = default;
    ~LoopbackListener() { close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Binds and listens on port (0: the system picks one) with sockets of
    // service, closing the earlier ones; false, with the last error, when
    // nothing could be bound.
    bool listen(boost::asio::io_service& service, Addresses addresses, int port,
                boost::system::error_code& error);
    // Lets the sockets report a connection only once its client has sent
    // something (or after about seconds). Best effort.
    void acceptOnceDataArrives(int seconds);
    bool isListening() const { return !_sockets.empty(); }
    // The bound port; 0 when not listening.
    int port() const;
    // Takes connections from now on, on the I/O thread; failed may be empty.
    void startAccepting(const std::shared_ptr<HandlerGate>& gate, AcceptHandler accepted,
                        FailureHandler failed = FailureHandler());
    // Closes the listening sockets and ends the pause after a failed accept;
    // the handlers that wait on them end with an error.
    void close();

private:
    class Socket;

    bool listenOn(boost::asio::io_service& service, const boost::asio::ip::address& address, int port,
                  boost::system::error_code& error);
    bool listenOnBoth(boost::asio::io_service& service, int port, boost::system::error_code& error);

    std::vector<std::shared_ptr<Socket>> _sockets;
};

} // namespace ZK
