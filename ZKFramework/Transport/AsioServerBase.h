#pragma once

#include "Transport/ServerBase.h"

#include <boost/asio/io_service.hpp>
#include <boost/thread/thread.hpp>

#include <memory>
#include <vector>

namespace ZK {

// A socket transport: a TCP port and an I/O service that the server either
// owns (run by exactly one thread of its own) or borrows from another server.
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
};

} // namespace ZK
