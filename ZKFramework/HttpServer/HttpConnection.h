#pragma once

#include "HttpServer/HttpConnectionRegistry.h"
#include "HttpServer/HttpReply.h"
#include "HttpServer/HttpRequestParser.h"
#include "RefPtr.h"
#include "Transport/HandlerGate.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZK {

class HttpServer;
class ServerRequest;

// One accepted connection: reads a single request, dispatches it and writes
// the reply that its HttpResponseWriter prepares, then shuts down. Reading
// happens on the I/O thread under the connection's strand. The writer hands
// the reply over from any thread, which sends what the socket takes at once;
// a rest goes out on the I/O thread under the strand.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(const std::shared_ptr<boost::asio::io_service>& ioService, HttpServer* server,
                   const std::shared_ptr<HttpConnectionRegistry>& registry,
                   const std::shared_ptr<HandlerGate>& gate);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    boost::asio::ip::tcp::socket& socket() { return _socket; }
    // This connection's place among the server's open connections.
    HttpConnectionRegistry::Link& registryLink() { return _registryLink; }

    // Begins reading the request.
    void start();
    // Sends the writer's finished reply, called once from any thread: as much as the
    // socket takes at once from the calling thread, the rest from the I/O
    // thread; then shuts the connection down. Dropped once the server has
    // stopped.
    void writeReply(HttpReply reply);
    // Closes the socket; on the I/O thread or while no thread runs the service.
    void close();

private:
    void readSome();
    void handleRead(const boost::system::error_code& error, std::size_t length);
    void handleRequest();
    // Hands the request to the server's listener; false when that throws.
    bool dispatch(const RefPtr<ServerRequest>& request);
    // The request's URL: the server's base URL followed by the target; false
    // when the two make no URL.
    bool assignUrl(ServerRequest& request);
    // Sends from _unsent until it is empty or the socket would block (true)
    // or fails (false), dropping what went out.
    bool sendWithoutWaiting();
    // Drops the first length bytes from _unsent.
    void consume(std::size_t length);
    // Writes what the socket did not take at once; on the I/O thread.
    void sendRest();
    void handleWrite(const boost::system::error_code& error);
    void shutDown();

    // Declared first so that the service outlives the socket and strand.
    std::shared_ptr<boost::asio::io_service> _ioService;
    std::shared_ptr<HttpConnectionRegistry> _registry;
    // Passed by every read handler, which may call the server.
    std::shared_ptr<HandlerGate> _gate;
    HttpConnectionRegistry::Link _registryLink;
    boost::asio::io_service::strand _strand;
    boost::asio::ip::tcp::socket _socket;
    std::array<char, 8192> _readBuffer;
    HttpReply _reply;
    std::string _replyHead;
    // The reply's buffers from the first byte not yet sent.
    HttpBody::Buffers _unsent;
    // Held while the reply is sent from outside the I/O thread and while
    // the socket is closed at a stop.
    std::mutex _socketLock;
    bool _nonBlocking = false;
    HttpServer* _server;
    HttpRequestParser _parser;
};

} // namespace ZK
