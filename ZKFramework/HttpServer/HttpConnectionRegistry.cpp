#include "HttpServer/HttpConnectionRegistry.h"

namespace ZK {

void HttpConnectionRegistry::add(const std::shared_ptr<HttpConnection>& connection) {
    std::lock_guard<std::mutex> lock(_lock);
    _connections[connection.get()] = connection;
}

void HttpConnectionRegistry::remove(HttpConnection* connection) {
    std::lock_guard<std::mutex> lock(_lock);
    _connections.erase(connection);
}

void HttpConnectionRegistry::stop() {
    std::lock_guard<std::mutex> lock(_lock);
    _stopped = true;
}

std::vector<std::shared_ptr<HttpConnection>> HttpConnectionRegistry::openConnections() {
    std::vector<std::shared_ptr<HttpConnection>> open;
    std::lock_guard<std::mutex> lock(_lock);
    for (const auto& entry : _connections) {
        if (std::shared_ptr<HttpConnection> connection = entry.second.lock())
            open.push_back(connection);
    }
    return open;
}

} // namespace ZK
