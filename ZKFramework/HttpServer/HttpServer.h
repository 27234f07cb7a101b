#pragma once

#include <ZKFramework/HttpServer/HttpLimits.h>
#include <ZKFramework/HttpServer/HttpSecurityHeaders.h>
#include <ZKFramework/Transport/AsioServerBase.h>
#include <ZKFramework/Transport/LoopbackListener.h>

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace ZK {

class HttpConnection;
class HttpConnectionRegistry;

// The HTTP transport: accepts connections on both loopback addresses ("::1"
// and "127.0.0.1" with the same port; see LoopbackListener), reads one
// request per connection and hands it to the listener with an
// HttpResponseWriter attached. What one client can make it hold is bounded
// by its HttpLimits; beyond the connection cap a client is answered 503.
class HttpServer : public AsioServerBase {
public:
    // listenOnAllAddresses is kept for the described interface; the
    // application server always passes false, so it listens on loopback only.
    explicit HttpServer(bool listenOnAllAddresses = false);
    ~HttpServer() override;

    // scheme "http", host "localhost", the current port.
    bool getAddress(ServerAddress& address) override;
    // Takes effect at the next start.
    void setLimits(const HttpLimits& limits) { _limits = limits; }
    // The Content-Security-Policy of the pages it sends (see
    // HttpSecurityHeaders); empty for none. Takes effect at the next start.
    void setPagePolicy(const std::string& policy) { _pagePolicy = policy; }
    // Raises the descriptor limit, starts the I/O service, binds and
    // listens; with port 0 the system picks the port, which getPort then
    // returns. When the port cannot be held on both addresses nothing
    // listens, the port keeps its configured value and listenFailure says
    // why.
    virtual void start();
    // True once start has bound a listening socket, until stop.
    bool isListening() const { return _listener.isListening(); }
    // After a start that did not listen: the address that could not be
    // bound and why ("[::1]:8080: Address already in use").
    const std::string& listenFailure() const { return _listener.failure(); }
    // The connections accepted and not yet released.
    std::size_t openConnectionCount() const;
    // Stops the I/O service, closing the listening sockets and every open
    // connection; replies handed over afterwards are dropped. On a lent
    // service, returns once no handler of this server runs.
    virtual void stop();

private:
    // Makes the connection for an accepted socket and starts it (or refuses
    // it beyond the cap).
    void takeConnection(int descriptor, const boost::asio::ip::tcp& protocol);
    void onIoServiceHalted() override;
    void closeSockets();

    HttpLimits _limits;
    std::string _pagePolicy;
    // Made at start; every connection holds them.
    std::shared_ptr<const HttpSecurityHeaders> _headers = std::make_shared<const HttpSecurityHeaders>();
    std::size_t _maxConnections = 0;
    LoopbackListener _listener;
    std::shared_ptr<HttpConnectionRegistry> _connections;
};

} // namespace ZK
