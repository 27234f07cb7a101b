#pragma once

#include <ZKFramework/PipeServer/PipeLimits.h>
#include <ZKFramework/Transport/ServerBase.h>

#include <memory>
#include <string>

namespace ZK {

class Win32NamedPipeService;

// The IPC transport: owns the pipe service for one socket path and gives it
// the server's listener. Its base URL is "pipe://localhost".
class Win32IPCServer : public ServerBase {
public:
    explicit Win32IPCServer(const std::string& pipePath);
    // Stops the service first.
    ~Win32IPCServer() override;

    // host "localhost", scheme "pipe", no port.
    bool getAddress(ServerAddress& address) override;
    // Creates the service when there is none and starts it; false (logged by
    // the service) when nothing can listen at the path. Starting a running
    // server does nothing and returns true.
    virtual bool start();
    // Stops the service thread, closes the connections and removes the
    // socket file; start may follow again.
    virtual void stop();

    const std::string& getPipePath() const { return _pipePath; }
    // The idle bound of a client; set before start.
    void setLimits(const PipeLimits& limits) { _limits = limits; }

protected:
    virtual void createService();

private:
    std::string _pipePath;
    std::shared_ptr<Win32NamedPipeService> _service;
    PipeLimits _limits;
};

} // namespace ZK
