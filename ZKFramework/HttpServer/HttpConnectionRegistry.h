#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace ZK {

class HttpConnection;

// The open connections of one server run, shared by the server and its
// connections (which may outlive it while a job still holds a writer). Once
// stopped, no reply is handed to the I/O service any more, so nothing is
// queued on a service that no thread runs.
class HttpConnectionRegistry {
public:
    // A connection's place in the registry: the connections form a list
    // through these links, kept inside each connection, so that joining and
    // leaving cost no allocation. Guarded by the registry's lock.
    struct Link {
        HttpConnection* previous = nullptr;
        HttpConnection* next = nullptr;
        bool listed = false;
    };

    void add(HttpConnection& connection);
    // Does nothing for a connection that was never added.
    void remove(HttpConnection& connection);
    void stop();
    // Without the lock: asked on every read and reply.
    bool isStopped() const { return _stopped; }
    // How many connections are listed.
    std::size_t size();
    // The connections not yet being destroyed.
    std::vector<std::shared_ptr<HttpConnection>> openConnections();

    // Runs post under the lock unless stopped; false when stopped.
    template <class Post> bool postUnlessStopped(Post post) {
        std::lock_guard<std::mutex> lock(_lock);
        if (_stopped)
            return false;
        post();
        return true;
    }

private:
    std::mutex _lock;
    std::atomic<bool> _stopped{false};
    HttpConnection* _first = nullptr;
    std::size_t _size = 0;
};

} // namespace ZK
