#pragma once

#include "QvServer.h"

#include <memory>

// Owns the concrete server of the process; starting it a second time does
// nothing.
class HostServer {
public:
    HostServer() = default;
    virtual ~HostServer();
    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;

    // Creates the server, switches its web transports off (the host's own
    // start enables the ones it runs), passes the host setting and starts it.
    // When the server does not start, asks the message loop to end with
    // status 1.
    virtual void start();
    // Does nothing: the server stops when it is deleted. Kept because the
    // shell calls it after the message loop.
    virtual void stop() {}

    QvServer* getServer() const { return _server.get(); }

private:
    std::unique_ptr<QvServer> _server;
};
