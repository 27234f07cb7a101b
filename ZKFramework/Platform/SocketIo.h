#pragma once

#include <cstddef>
#include <cstdint>

namespace ZK::Platform {

enum class SendProgress {
    Sent,       // sent is how many bytes went out
    WouldBlock, // the socket takes nothing now
    Failed,     // the peer is gone (or, for a file, it ended before the count)
};

enum class ReceiveProgress {
    Received,   // received is how many bytes came in
    WouldBlock, // nothing has arrived yet
    Closed,     // the peer has finished sending
    Failed,
};

// One piece of bytes to send.
struct SendPiece {
    const void* data;
    std::size_t size;
};

// Sends the pieces in order as far as the socket takes them now, in one
// system call, without waiting even on a blocking socket; never raises
// SIGPIPE when the peer has gone.
SendProgress sendWithoutWaiting(int socket, const SendPiece* pieces, std::size_t count, std::size_t& sent);

// Receives what the socket holds now, without waiting even on a blocking
// socket.
ReceiveProgress receiveWithoutWaiting(int socket, char* buffer, std::size_t size, std::size_t& received);

enum class AcceptProgress {
    Accepted,   // socket is the new connection, non-blocking
    WouldBlock, // no connection waits
    Dropped,    // a connection left before it was taken: try the next
    Failed,     // out of descriptors or memory: try again later
};

// A new TCP socket of family (AF_INET, AF_INET6), closed on exec; -1 with
// errno on failure.
int openStreamSocket(int family);

// Lets the listening socket report a connection only once its client has
// sent something (or after about seconds), so that a server finds the
// request there when it takes the connection. Best effort.
void acceptOnceDataArrives(int listener, int seconds);

// Takes the next connection waiting on a non-blocking listening socket; the
// new socket is non-blocking and closed on exec.
AcceptProgress acceptConnection(int listener, int& socket);

// How many bytes of what was sent on the TCP socket its peer has taken
// (acknowledged) so far, counting from the connection's start; false when
// the socket tells none (no TCP socket, closed). A reader's progress: it
// grows only as the peer reads, whatever the buffers between hold.
bool bytesTakenByPeer(int socket, std::uint64_t& taken);

// Shuts the socket down in both directions and closes it.
void shutDownAndClose(int socket);
// Shuts the sending direction down.
void shutDownSending(int socket);
void closeSocket(int socket);

} // namespace ZK::Platform
