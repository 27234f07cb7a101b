#pragma once

#include <ZKFramework/Transport/HandlerGate.h>

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZK {

// The listening side of a socket transport: binds both loopback addresses,
// "::1" and "127.0.0.1", with one port, and takes the connections that
// wait, on the I/O thread, every handler
// inside the transport's HandlerGate. All connections waiting are taken
// before the next wait (at most a turn's share, so that the open ones get
// their turn between); after a failed accept (typically: no descriptor
// left) it waits a while before it tries again, instead of spinning while
// the connection waits in the backlog.
class LoopbackListener {
public:
    // An accepted socket, non-blocking; the handler owns it from here on when
    // it returns true, else the listener closes it.
    using AcceptHandler = std::function<bool(int descriptor, const boost::asio::ip::tcp& protocol)>;
    // A failed accept, before the pause that follows it.
    using FailureHandler = std::function<void(const boost::system::error_code& error)>;

    LoopbackListener() = default;
    ~LoopbackListener() { close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Binds and listens on port (0: the system picks one) at both loopback
    // addresses with sockets of service, closing the earlier ones. A browser
    // may try either address for "localhost", so both are held or none: a
    // port another program holds on either address fails (see failure());
    // a port the system picked that is taken at the other address is
    // replaced by another. Where the machine has no IPv6 loopback (nobody
    // can hold "::1" then), "127.0.0.1" alone is held, which is logged once.
    // The sockets are closed on exec.
    bool listen(boost::asio::io_service& service, int port, boost::system::error_code& error);
    // Lets the sockets report a connection only once its client has sent
    // something (or after about seconds). Best effort.
    void acceptOnceDataArrives(int seconds);
    bool isListening() const { return !_sockets.empty(); }
    // After a failed listen: the address and port that could not be bound
    // and why, as "[::1]:8080: Address already in use".
    const std::string& failure() const { return _failure; }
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
    // Notes which address and port failed and why.
    void fail(const boost::asio::ip::address& address, int port, const boost::system::error_code& error);

    std::vector<std::shared_ptr<Socket>> _sockets;
    std::string _failure;
};

} // namespace ZK
