#pragma once

#include "Transport/AsioServerBase.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ZK {

class HttpConnection;
class HttpConnectionRegistry;

// The HTTP transport: accepts connections on the loopback interface ("::1",
// else "127.0.0.1"), reads one request per connection and hands it to the
// listener with an HttpResponseWriter attached.
class HttpServer : public AsioServerBase {
public:
    // listenOnAllAddresses binds the wildcard addresses instead of loopback.
    explicit HttpServer(bool listenOnAllAddresses = false);
    ~HttpServer() override;

    // scheme "http", host "localhost", the current port.
    bool getAddress(ServerAddress& address) override;
    // Starts the I/O service, binds and listens; with port 0 the system picks
    // the port, which getPort then returns. When nothing can be bound nothing
    // listens and the port keeps its configured value.
    virtual void start();
    // True once start has bound a listening socket, until stop.
    bool isListening() const { return !_acceptors.empty(); }
    // The connections accepted and not yet released.
    std::size_t openConnectionCount() const;
    // Stops the I/O service, closing the listening socket and every open
    // connection; replies handed over afterwards are dropped.
    virtual void stop();

private:
    bool listenOn(const boost::asio::ip::address& address);
    void startAccept();
    void handleAccept(const std::shared_ptr<HttpConnection>& connection,
                      const boost::system::error_code& error);
    void onIoServiceHalted() override;
    void retryAcceptLater();
    static void closeSockets(const std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>>& acceptors,
                             HttpConnectionRegistry& connections, boost::asio::steady_timer* acceptRetry);

    bool _listenOnAllAddresses;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> _acceptors;
    std::shared_ptr<HttpConnection> _nextConnection;
    std::shared_ptr<HttpConnectionRegistry> _connections;
    // Paces accepting again after a failed accept (no file descriptors left).
    std::shared_ptr<boost::asio::steady_timer> _acceptRetry;
};

} // namespace ZK
