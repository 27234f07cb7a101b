/*
 * Keeps a server's open connections in a doubly linked list that runs through the Link inside each
 * connection, so no allocation is needed. Every change and every walk of the list happens under
 * one mutex. A connection is pushed at the front by add and unlinked by remove, which its
 * destructor calls. openConnections turns the raw pointers into owning handles.
 */
#include <ZKFramework/HttpServer/HttpConnectionRegistry.h>

#include <ZKFramework/HttpServer/HttpConnection.h>

namespace ZK {

void HttpConnectionRegistry::add(HttpConnection& connection) {
    std::lock_guard<std::mutex> lock(_lock);
    Link& link = connection.registryLink();
    link.previous = nullptr;
    link.next = _first;
    if (_first != nullptr)
        _first->registryLink().previous = &connection;
    // The newest connection becomes the head. Setting listed lets remove unlink it exactly once.
    _first = &connection;
    link.listed = true;
    ++_size;
}

void HttpConnectionRegistry::remove(HttpConnection& connection) {
    std::lock_guard<std::mutex> lock(_lock);
    Link& link = connection.registryLink();
    if (!link.listed)
        return;
    if (link.previous != nullptr)
        link.previous->registryLink().next = link.next;
    else
        _first = link.next;
    if (link.next != nullptr)
        link.next->registryLink().previous = link.previous;
    // Resetting the link clears listed, so a repeated remove returns early and _size drops only
    // once.
    link = Link();
    --_size;
}

std::size_t HttpConnectionRegistry::size() {
    std::lock_guard<std::mutex> lock(_lock);
    return _size;
}

void HttpConnectionRegistry::stop() {
    std::lock_guard<std::mutex> lock(_lock);
    _stopped = true;
}

std::vector<std::shared_ptr<HttpConnection>> HttpConnectionRegistry::openConnections() {
    std::vector<std::shared_ptr<HttpConnection>> open;
    std::lock_guard<std::mutex> lock(_lock);
    for (HttpConnection* connection = _first; connection != nullptr;
         connection = connection->registryLink().next) {
        // A connection whose destructor runs waits here to leave the list.
        if (std::shared_ptr<HttpConnection> held = connection->weak_from_this().lock())
            open.push_back(std::move(held));
    }
    return open;
}

} // namespace ZK
