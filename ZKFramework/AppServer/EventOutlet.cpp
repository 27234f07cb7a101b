/*
 * Forwards events to a server through a pointer guarded by one mutex. Every call holds the lock,
 * so detach waits out a delivery in progress. After detach, sends do nothing and reaches answers
 * false until attach sets a server again.
 */
#include <ZKFramework/AppServer/EventOutlet.h>

#include <ZKFramework/AppServer/WebAppServer.h>

namespace ZK {

void EventOutlet::sendEvent(const char* name, Serializable* payload) {
    std::lock_guard<std::mutex> lock(_lock);
    if (_server)
        _server->sendEvent(name, payload);
}

void EventOutlet::sendEventTo(const char* name, Serializable* payload, std::int64_t websocketId) {
    std::lock_guard<std::mutex> lock(_lock);
    if (_server)
        _server->sendEventTo(name, payload, websocketId);
}

bool EventOutlet::reaches(std::int64_t websocketId) {
    std::lock_guard<std::mutex> lock(_lock);
    return _server && _server->reachesClient(websocketId);
}

void EventOutlet::detach() {
    std::lock_guard<std::mutex> lock(_lock);
    _server = nullptr;
}

void EventOutlet::attach(WebAppServer& server) {
    std::lock_guard<std::mutex> lock(_lock);
    _server = &server;
}

} // namespace ZK
