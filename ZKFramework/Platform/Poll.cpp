#include <ZKFramework/Platform/Poll.h>

#include <cerrno>
#include <cstddef>
#include <poll.h>

namespace ZK::Platform {

int waitForAny(std::vector<PollItem>& items, int timeoutMs) {
    // Kept by the thread between waits, so a wait allocates nothing once it has grown.
    thread_local std::vector<pollfd> watched;
    watched.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        watched[i].fd = items[i].descriptor;
        watched[i].events =
            static_cast<short>((items[i].wantRead ? POLLIN : 0) | (items[i].wantWrite ? POLLOUT : 0));
    }
    int count;
    do {
        count = ::poll(watched.data(), watched.size(), timeoutMs);
    } while (count < 0 && errno == EINTR);
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].ready = count > 0 && watched[i].revents != 0;
    return count;
}

} // namespace ZK::Platform
