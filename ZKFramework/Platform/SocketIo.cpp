/*
 * Thin non-blocking wrappers over socket calls that turn errno into small result enums. Sends and
 * receives never wait and retry EINTR. The caller tracks its own progress: it advances its pieces
 * by the bytes sent and tries again after WouldBlock. The remaining functions open, tune, accept,
 * query and close TCP sockets.
 */
#include <ZKFramework/Platform/SocketIo.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ZK::Platform {

namespace {

// Pieces passed to one call at most; the caller sends the rest next time.
const std::size_t MaxPiecesPerCall = 64;

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

SendProgress sendWithoutWaiting(int socket, const SendPiece* pieces, std::size_t count, std::size_t& sent) {
    sent = 0;
    iovec vectors[MaxPiecesPerCall];
    // At most 64 pieces go in one call: with 100 pieces only the first 64 are passed. sent counts
    // bytes across all of them, so the last piece touched may be sent only in part.
    const std::size_t used = std::min(count, MaxPiecesPerCall);
    for (std::size_t i = 0; i < used; ++i)
        vectors[i] = iovec{const_cast<void*>(pieces[i].data), pieces[i].size};
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = used;
    ssize_t result;
    do {
        result = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return wouldBlock(errno) ? SendProgress::WouldBlock : SendProgress::Failed;
    sent = static_cast<std::size_t>(result);
    return SendProgress::Sent;
}

ReceiveProgress receiveWithoutWaiting(int socket, char* buffer, std::size_t size, std::size_t& received) {
    received = 0;
    ssize_t result;
    do {
        result = ::recv(socket, buffer, size, MSG_DONTWAIT);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return wouldBlock(errno) ? ReceiveProgress::WouldBlock : ReceiveProgress::Failed;
    // With size 0, a return of 0 says nothing about the peer, so it counts as Received rather than
    // Closed.
    if (result == 0)
        return size == 0 ? ReceiveProgress::Received : ReceiveProgress::Closed;
    received = static_cast<std::size_t>(result);
    return ReceiveProgress::Received;
}

int openStreamSocket(int family) {
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

// TCP_DEFER_ACCEPT holds a connection back from accept until data arrives or the given seconds
// pass.
void acceptOnceDataArrives(int listener, int seconds) {
    ::setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
}

AcceptProgress acceptConnection(int listener, int& socket) {
    for (;;) {
        socket = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket >= 0)
            return AcceptProgress::Accepted;
        switch (errno) {
        case EINTR:
            continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return AcceptProgress::WouldBlock;
        // Errors that belong to one connection give Dropped; the listener itself still works.
        // Examples are a connection aborted before accept or one refused by a firewall rule.
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
            return AcceptProgress::Dropped;
        default:
            return AcceptProgress::Failed;
        }
    }
}

bool bytesTakenByPeer(int socket, std::uint64_t& taken) {
    // The kernel's own record (linux/tcp.h), which glibc's copy lacks the
    // counters of; a shorter answer from an older kernel has none either.
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return false;
    taken = info.tcpi_bytes_acked;
    return true;
}

// shutdown acts on the connection itself even when another descriptor still shares it, which close
// alone would not do.
void shutDownAndClose(int socket) {
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

// Sends the peer an end of stream while this side can still receive.
void shutDownSending(int socket) {
    ::shutdown(socket, SHUT_WR);
}

void closeSocket(int socket) {
    ::close(socket);
}

} // namespace ZK::Platform
