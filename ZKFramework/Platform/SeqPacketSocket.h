#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace ZK::Platform {

// One end of a connected Unix-domain SOCK_SEQPACKET socket: every send is one
// message and every receive takes one whole message, so message boundaries
// are kept. Owns its descriptor.
class SeqPacketSocket {
public:
    SeqPacketSocket() = default;
    ~SeqPacketSocket();
    SeqPacketSocket(SeqPacketSocket&& other) noexcept;
    SeqPacketSocket& operator=(SeqPacketSocket&& other) noexcept;
    SeqPacketSocket(const SeqPacketSocket&) = delete;
    SeqPacketSocket& operator=(const SeqPacketSocket&) = delete;

    // Connects to the socket file at path and makes room for messages of
    // messageBytes; a closed socket with the errno in error on failure.
    static SeqPacketSocket connectTo(const std::string& path, std::size_t messageBytes, int& error);
    // Takes over an open descriptor.
    static SeqPacketSocket adopt(int descriptor);

    bool isOpen() const { return _descriptor >= 0; }
    int descriptor() const { return _descriptor; }
    void close();

    // Receives one message into buffer. Returns its full length, which is
    // larger than capacity when the message did not fit (the rest is lost);
    // 0 when the peer has hung up (or sent an empty message); -1 with the
    // errno in error otherwise (EAGAIN: nothing waiting, when not waiting).
    ssize_t receive(char* buffer, std::size_t capacity, bool wait, int& error);
    // Sends one message; a peer that is gone gives EPIPE, never SIGPIPE.
    // The bytes sent, or -1 with the errno in error (EAGAIN: no room now,
    // when not waiting).
    ssize_t send(const char* data, std::size_t length, bool wait, int& error);

    // Lets one message of messageBytes be sent (the default send buffer
    // takes less).
    void reserveMessageSize(std::size_t messageBytes);
    // The user id of the process at the other end; false when unknown.
    bool peerUserId(unsigned& userId) const;

private:
    explicit SeqPacketSocket(int descriptor) : _descriptor(descriptor) {}

    int _descriptor = -1;
};

// The listening SOCK_SEQPACKET socket at a path in the file system, private
// to its user: a folder it creates is mode 0700 and the socket file 0600.
class SeqPacketListener {
public:
    SeqPacketListener() = default;
    ~SeqPacketListener();
    SeqPacketListener(const SeqPacketListener&) = delete;
    SeqPacketListener& operator=(const SeqPacketListener&) = delete;

    // Creates the socket's folder (and missing parents) with mode 0700, binds
    // the socket file with mode 0600 and listens. A socket file that nobody
    // answers on any more is replaced; a live one, a file of another kind,
    // or a folder that another user controls is left alone. False with the
    // reason when nothing listens.
    bool listen(const std::string& path, int backlog, std::string& reason);
    bool isListening() const { return _descriptor >= 0; }
    int descriptor() const { return _descriptor; }

    // Accepts one waiting connection without waiting; a closed socket with
    // the errno in error when there is none (EAGAIN) or accepting failed.
    SeqPacketSocket accept(int& error);
    // Closes the listening socket and removes its file, unless the file was
    // replaced by another one meanwhile.
    void close();

private:
    int _descriptor = -1;
    std::string _path;
    dev_t _device = 0;
    ino_t _inode = 0;
};

} // namespace ZK::Platform
