#pragma once

#include <ZKFramework/Transport/HandlerGate.h>
#include <ZKFramework/Transport/ServerBase.h>

#include <boost/asio/io_service.hpp>
#include <boost/thread/thread.hpp>

#include <memory>
#include <vector>

namespace ZK {

// A socket transport: a TCP port and an I/O service that the server either
// owns (run by exactly one thread of its own) or borrows from another server.
//
// Stopping on a borrowed service: the service goes on running after this
// server stops (the WebSocket server runs on the HTTP server's thread), and
// it may still hold handlers of this server, queued or running. So every
// handler that the service runs for this server (accepts, reads, timers)
// first takes a pass from handlerGate() and returns at once without one;
// stop calls closeHandlerGate before it closes its sockets, which refuses
// every later pass and waits until the handlers inside have left. Once it
// returns, no handler of this server runs or will run, and the server may be
// destroyed while the service goes on. Objects that the queued handlers
// still hold (connections, the gate) are held by shared pointers.
class AsioServerBase : public ServerBase {
public:
    AsioServerBase();
    ~AsioServerBase() override;

    // Stops an owned service first; a lent service is never started or
    // stopped by this server, and must outlive it.
    virtual void setIoService(boost::asio::io_service* service);
    // Starts the owned service when needed.
    virtual boost::asio::io_service* getIoService();
    // Creates the owned service and its one thread; does nothing when a
    // service is already there or lent.
    virtual void startIoService();
    // Stops and joins an owned service; leaves a lent one alone. The service
    // itself is released here and destroyed with its last holder.
    virtual void stopIoService();

    // Also clears the cached base URL.
    void setPort(int port);
    int getPort() const { return _port; }

protected:
    // A fresh, open gate for the handlers of the next run; called by start.
    void openHandlerGate();
    // Refuses every later pass of the gate and waits until no handler of
    // this server runs, except when called on the service's own thread (by
    // a handler; with one thread running the service no other handler runs
    // meanwhile).
    void closeHandlerGate();
    const std::shared_ptr<HandlerGate>& handlerGate() const { return _handlerGate; }

    // Called by stopIoService once the owned service's thread has ended and
    // before the service is released: the place to close sockets and let
    // their aborted handlers finish on the calling thread.
    virtual void onIoServiceHalted() {}
    // The service together with its ownership, for objects (connections)
    // that may outlive the server's use of it.
    const std::shared_ptr<boost::asio::io_service>& sharedIoService() const { return _ioService; }

    int _port;
    std::shared_ptr<boost::asio::io_service> _ioService;
    bool _ownsIoService;
    std::vector<std::shared_ptr<boost::thread>> _threads;
    std::unique_ptr<boost::asio::io_service::work> _work;
    std::shared_ptr<HandlerGate> _handlerGate;
};

} // namespace ZK
