#pragma once

#include <ZKFramework/RefPtr.h>

#include <cstdint>
#include <string>

namespace ZK {

class ServerListener;
class ServerRequest;

// How a transport describes its own address; the base URL is made from it.
struct ServerAddress {
    std::string host;
    std::string scheme;
    uint16_t port = 0; // 0: the base URL has no port part
};

// What every transport shares: the listener that receives its requests, the
// host name and the cached base URL that request URLs start with.
class ServerBase {
public:
    ServerBase();
    virtual ~ServerBase();
    ServerBase(const ServerBase&) = delete;
    ServerBase& operator=(const ServerBase&) = delete;

    virtual void setListener(ServerListener* listener);
    virtual ServerListener* getListener();
    // Hands a complete request to the listener; without one it is dropped.
    virtual void dispatch(RefPtr<ServerRequest> request);
    virtual bool getAddress(ServerAddress& address) = 0;

    // scheme "://" host [":" port]; computed on first use, and again after a
    // call that found no address.
    const std::string& getBaseUrl();

protected:
    // The next getBaseUrl recomputes the URL (the port changed).
    void clearBaseUrl() { _baseUrl.clear(); }

    ServerListener* _listener;
    std::string _host; // "localhost", the host of every base URL
    std::string _baseUrl;
};

} // namespace ZK
