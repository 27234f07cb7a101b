#pragma once

#include "HttpServer/HttpLimits.h"
#include "Transport/AsioServerBase.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ZK {

class HttpConnection;
class HttpConnectionRegistry;

// The HTTP transport: accepts connections on both loopback addresses ("::1"
// and "127.0.0.1" with the same port, or the one that exists), reads one
// request per connection and hands it to the listener with an
// HttpResponseWriter attached. What one client can make it hold is bounded
// by its HttpLimits; beyond the connection cap a client is answered 503.
class HttpServer : public AsioServerBase {
public:
    // listenOnAllAddresses binds the wildcard addresses instead of loopback.
    explicit HttpServer(bool listenOnAllAddresses = false);
    ~HttpServer() override;

    // scheme "http", host "localhost", the current port.
    bool getAddress(ServerAddress& address) override;
    // Takes effect at the next start.
    void setLimits(const HttpLimits& limits) { _limits = limits; }
    // Raises the descriptor limit, starts the I/O service, binds and
    // listens; with port 0 the system picks the port, which getPort then
    // returns. When nothing can be bound nothing listens and the port keeps
    // its configured value.
    virtual void start();
    // True once start has bound a listening socket, until stop.
    bool isListening() const { return !_listeners.empty(); }
    // The connections accepted and not yet released.
    std::size_t openConnectionCount() const;
    // Stops the I/O service, closing the listening sockets and every open
    // connection; replies handed over afterwards are dropped. On a lent
    // service, returns once no handler of this server runs.
    virtual void stop();

private:
    // One listening socket, with the timer that paces accepting again after
    // a failed accept.
    struct Listener {
        explicit Listener(boost::asio::io_service& service) : acceptor(service), acceptRetry(service) {}
        boost::asio::ip::tcp::acceptor acceptor;
        boost::asio::steady_timer acceptRetry;
        boost::asio::ip::tcp protocol = boost::asio::ip::tcp::v6();
    };

    bool listenOnLoopback();
    bool listenOn(const boost::asio::ip::address& address, int port);
    // Takes the connections waiting (a turn's share), then waits for more.
    void startAccept(const std::shared_ptr<Listener>& listener);
    void acceptOnIoThread(const std::shared_ptr<Listener>& listener);
    void waitForConnections(const std::shared_ptr<Listener>& listener);
    // Makes the connection for an accepted socket and starts it (or refuses
    // it beyond the cap).
    void takeConnection(const Listener& listener, int descriptor);
    void retryAcceptLater(const std::shared_ptr<Listener>& listener);
    void onIoServiceHalted() override;
    void closeSockets();

    bool _listenOnAllAddresses;
    HttpLimits _limits;
    std::size_t _maxConnections = 0;
    std::vector<std::shared_ptr<Listener>> _listeners;
    std::shared_ptr<HttpConnectionRegistry> _connections;
};

} // namespace ZK
