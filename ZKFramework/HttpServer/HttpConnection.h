#pragma once

#include <ZKFramework/HttpServer/ConnectionSocket.h>
#include <ZKFramework/HttpServer/HttpConnectionRegistry.h>
#include <ZKFramework/HttpServer/HttpLimits.h>
#include <ZKFramework/HttpServer/HttpReply.h>
#include <ZKFramework/HttpServer/HttpReplySender.h>
#include <ZKFramework/HttpServer/HttpRequestParser.h>
#include <ZKFramework/HttpServer/HttpSecurityHeaders.h>
#include <ZKFramework/RefPtr.h>
#include <ZKFramework/Transport/HandlerGate.h>

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ZK {

class HttpServer;
class ServerRequest;

// One accepted connection: reads a single request, dispatches it and writes
// the reply that its HttpResponseWriter prepares, then shuts down. Reading
// happens on the I/O thread: what has arrived by the accept at once, the
// rest under the connection's strand. The head is checked as soon as it is
// complete (Host and Origin, limits), before any of the body is read; a
// refused request is answered from the status table, and what the client
// still sends is dropped for a while so that it sees the answer. The writer hands the reply over from any
// thread, which sends what the socket takes at once (a small file with the head in one send, a larger one
// from disk); the rest goes out on the I/O thread under the strand as the socket drains. A timer closes the
// connection when the head, the body or the reply make no progress in time.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    // descriptor: the accepted socket, non-blocking, owned from here on.
    HttpConnection(const std::shared_ptr<boost::asio::io_service>& ioService, HttpServer* server,
                   const std::shared_ptr<HttpConnectionRegistry>& registry,
                   const std::shared_ptr<HandlerGate>& gate, const HttpLimits& limits,
                   const std::shared_ptr<const HttpSecurityHeaders>& headers, int descriptor,
                   const boost::asio::ip::tcp& protocol);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // This connection's place among the server's open connections.
    HttpConnectionRegistry::Link& registryLink() { return _registryLink; }

    // Begins reading the request; on the I/O thread once accepted.
    void start();
    // Answers status from the table without reading the request (too many
    // connections), then drops what the client sends until the linger time
    // is over; on the I/O thread once accepted.
    void refuse(int status);
    // Sends the writer's finished reply (or a refusal) with the security
    // headers added, called once from any thread: as
    // much as the socket takes at once from the calling thread, the rest from
    // the I/O thread; then shuts the connection down. Dropped once the server
    // has stopped.
    void writeReply(HttpReply reply);
    // Closes the socket; from any thread.
    void close();

private:
    void readSome();
    void handleRead(const boost::system::error_code& error, std::size_t length);
    // Parses length bytes of the read buffer and acts on what they complete;
    // true when more must be read.
    bool takeInput(std::size_t length);
    // The checks of a complete head; false when the request was refused.
    bool acceptHead();
    void handleRequest();
    // Hands the request to the server's listener; false when that throws.
    bool dispatch(const RefPtr<ServerRequest>& request);
    // Answers status from the table, then reads and drops what the client
    // still sends for a while, so that it sees the answer.
    void refuseRequest(int status);
    // Sends what is left of the reply as the socket takes it; on the strand.
    void sendRest();
    void waitUntilWritable();
    // The continuation a stream with nothing ready keeps: sends on, on the
    // strand.
    std::function<void()> resumer();
    // Starts watching the reply's progress unless it is watched.
    void watchReplyOnce();
    void finishReply();
    void dropUntilClosed();
    // (Re)starts the one timer of the connection, which closes it when it
    // expires; on the strand (or before the first read).
    void closeAfter(std::chrono::milliseconds time);
    void handleTimeout();
    // While a reply waits for the client: the timer counts the bytes the
    // client took a quarter of the write timeout apart, and closes the
    // connection once none came for the whole write timeout.
    void watchReply();
    void checkReplyProgress();
    // (Re)starts the timer; onExpiry runs on the strand when it expires.
    void startTimer(std::chrono::milliseconds time, void (HttpConnection::*onExpiry)());

    // Declared first so that the service outlives the socket and strand.
    std::shared_ptr<boost::asio::io_service> _ioService;
    std::shared_ptr<HttpConnectionRegistry> _registry;
    // Passed by every read handler, which may call the server.
    std::shared_ptr<HandlerGate> _gate;
    HttpConnectionRegistry::Link _registryLink;
    const HttpLimits _limits;
    const std::shared_ptr<const HttpSecurityHeaders> _headers;
    boost::asio::io_service::strand _strand;
    // Raw until an operation has to wait for it. Guarded by the socket lock
    // once the request is out.
    ConnectionSocket _socket;
    boost::asio::steady_timer _timer;
    std::array<char, 8192> _readBuffer;
    // Guarded by the socket lock.
    HttpReplySender _sender;
    // Held while the socket is written and while it is closed.
    std::mutex _socketLock;
    // Set by a refusal: the connection drops what the client still sends.
    bool _lingerAfterReply = false;
    HttpServer* _server;
    HttpRequestParser _parser;
    // Set once the head has been read and accepted: the body timer runs.
    bool _headAccepted = false;
    // The body size at which the body timer starts again.
    std::size_t _nextBodyMark = 0;
    // The reply's progress, on the strand: whether the timer watches it,
    // the bytes the client had taken at the last count, and when that grew.
    bool _replyWatched = false;
    std::uint64_t _replyTaken = 0;
    std::chrono::steady_clock::time_point _replyProgressAt;
};

} // namespace ZK
