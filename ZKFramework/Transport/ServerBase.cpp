/*
 * Holds what every transport shares: dispatch forwards requests to the listener set through
 * setListener, and getBaseUrl builds the base URL from the address a subclass reports through
 * getAddress and caches it.
 */
#include <ZKFramework/Transport/ServerBase.h>

#include <ZKFramework/Core/ServerListener.h>
#include <ZKFramework/Core/ServerRequest.h>

namespace ZK {

ServerBase::ServerBase() : _listener(nullptr), _host("localhost") {}

ServerBase::~ServerBase() = default;

void ServerBase::setListener(ServerListener* listener) {
    _listener = listener;
}

ServerListener* ServerBase::getListener() {
    return _listener;
}

void ServerBase::dispatch(RefPtr<ServerRequest> request) {
    if (_listener)
        _listener->onRequest(request);
}

const std::string& ServerBase::getBaseUrl() {
    if (_baseUrl.empty()) {
        ServerAddress address;
        if (getAddress(address)) {
            _baseUrl = address.scheme + "://" + address.host;
            if (address.port != 0)
                _baseUrl += ":" + std::to_string(address.port);
        }
    }
    return _baseUrl;
}

} // namespace ZK
