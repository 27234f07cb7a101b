/*
 * Wraps Unix-domain SOCK_SEQPACKET sockets for a local server and its clients. SeqPacketListener
 * prepares a private folder, clears a socket file that no server answers on, binds, sets mode 0600
 * and listens. It records the file's device and inode so that close removes only its own file, and
 * accept hands out non-blocking SeqPacketSocket objects. connectTo gives a client a blocking one.
 * Each object owns one descriptor and closes it when destroyed.
 */
#include <ZKFramework/Platform/SeqPacketSocket.h>

#include <ZKFramework/Platform/PrivateFile.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ZK::Platform {

namespace {

// Room for the kernel's own bookkeeping next to the largest message.
const std::size_t kSendBufferSlack = 4096;

// Fails on an empty path, a path with a NUL inside, or one too long to fit with its terminator. On
// Linux sun_path holds 108 bytes, so 107 is the longest path accepted.
bool makeAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string systemText(int error) {
    return std::strerror(error);
}

// Removes a socket file that nobody listens on any more; refuses a live one
// and anything that is not a socket.
bool clearStaleSocket(const std::string& path, const sockaddr_un& address, std::string& reason) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT || (reason = path + ": " + systemText(errno), false);
    if (!S_ISSOCK(status.st_mode)) {
        reason = path + " exists and is not a socket";
        return false;
    }
    // Non-blocking, so a live listener with a full backlog answers EAGAIN at once instead of
    // holding up this call.
    const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        reason = "socket: " + systemText(errno);
        return false;
    }
    const int connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Taken before close can change errno.
    const int error = errno;
    ::close(probe);
    // EPROTOTYPE means a socket of another type holds the file; that file is left alone like a
    // live one.
    if (connected == 0 || error == EAGAIN || error == EPROTOTYPE) {
        reason = "another server is listening at " + path;
        return false;
    }
    // Any other error, such as no permission, makes this refuse rather than remove the file.
    if (error != ECONNREFUSED) {
        reason = "cannot probe " + path + ": " + systemText(error);
        return false;
    }
    // ENOENT means the file vanished meanwhile, which serves just as well.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        reason = "cannot remove the stale socket " + path + ": " + systemText(errno);
        return false;
    }
    return true;
}

} // namespace

SeqPacketSocket::~SeqPacketSocket() {
    close();
}

SeqPacketSocket::SeqPacketSocket(SeqPacketSocket&& other) noexcept : _descriptor(other._descriptor) {
    other._descriptor = -1;
}

// The self-check keeps a self-move from closing the descriptor it would then keep. other is left
// at -1, so its destructor closes nothing.
SeqPacketSocket& SeqPacketSocket::operator=(SeqPacketSocket&& other) noexcept {
    if (this != &other) {
        close();
        _descriptor = other._descriptor;
        other._descriptor = -1;
    }
    return *this;
}

SeqPacketSocket SeqPacketSocket::connectTo(const std::string& path, std::size_t messageBytes, int& error) {
    sockaddr_un address;
    // A path that makeAddress refuses, an empty one included, is reported as ENAMETOOLONG.
    if (!makeAddress(path, address)) {
        error = ENAMETOOLONG;
        return SeqPacketSocket();
    }
    // No SOCK_NONBLOCK here, so connect waits for the server; sockets from accept are non-blocking
    // instead.
    SeqPacketSocket socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!socket.isOpen()) {
        error = errno;
        return socket;
    }
    socket.reserveMessageSize(messageBytes);
    if (::connect(socket._descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        socket.close();
    }
    return socket;
}

SeqPacketSocket SeqPacketSocket::adopt(int descriptor) {
    return SeqPacketSocket(descriptor);
}

void SeqPacketSocket::close() {
    if (_descriptor >= 0)
        ::close(_descriptor);
    _descriptor = -1;
}

// MSG_TRUNC makes recv report the message's real length. A 150-byte message read with a capacity
// of 100 returns 150, with 100 bytes stored. EINTR is retried.
ssize_t SeqPacketSocket::receive(char* buffer, std::size_t capacity, bool wait, int& error) {
    ssize_t length;
    do {
        length = ::recv(_descriptor, buffer, capacity, MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT));
    } while (length < 0 && errno == EINTR);
    error = length < 0 ? errno : 0;
    return length;
}

// MSG_DONTWAIT is chosen per call, so the same descriptor can wait on one call and not on the
// next.
ssize_t SeqPacketSocket::send(const char* data, std::size_t length, bool wait, int& error) {
    ssize_t sent;
    do {
        sent = ::send(_descriptor, data, length, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
    } while (sent < 0 && errno == EINTR);
    error = sent < 0 ? errno : 0;
    return sent;
}

// For 65536 bytes it asks for 69632, which the kernel stores as 139264.
void SeqPacketSocket::reserveMessageSize(std::size_t messageBytes) {
    // The kernel doubles the value and caps it at the system's maximum,
    // which is still far above one message.
    const int size = static_cast<int>(messageBytes + kSendBufferSlack);
    ::setsockopt(_descriptor, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

bool SeqPacketSocket::peerUserId(unsigned& userId) const {
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED reports the peer's credentials as they stood when it connected.
    if (::getsockopt(_descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    userId = static_cast<unsigned>(credentials.uid);
    return true;
}

SeqPacketListener::~SeqPacketListener() {
    close();
}

bool SeqPacketListener::listen(const std::string& path, int backlog, std::string& reason) {
    close();
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        reason = "unusable socket path (empty or longer than " + std::to_string(sizeof address.sun_path - 1) +
                 " bytes): " + path;
        return false;
    }
    // Both checks run before any socket is made, so a refused folder or a live server leaves
    // nothing behind.
    if (!preparePrivateFolder(folderOf(path), reason) || !clearStaleSocket(path, address, reason))
        return false;
    const int descriptor = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        reason = "socket: " + systemText(errno);
        return false;
    }
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        reason = "cannot bind " + path + ": " + systemText(errno);
        ::close(descriptor);
        return false;
    }
    struct stat status;
    // chmod runs before listen, so no client can connect while the file still has its initial
    // mode. lstat records which file this listener owns.
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &status) != 0 ||
        ::listen(descriptor, backlog) != 0) {
        reason = "cannot listen at " + path + ": " + systemText(errno);
        ::close(descriptor);
        ::unlink(path.c_str());
        return false;
    }
    // These fields are set only on success; on failure _descriptor stays -1 from the close above.
    _descriptor = descriptor;
    _path = path;
    _device = status.st_dev;
    _inode = status.st_ino;
    return true;
}

SeqPacketSocket SeqPacketListener::accept(int& error) {
    const int descriptor = ::accept4(_descriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    error = descriptor < 0 ? errno : 0;
    // adopt(-1) gives a closed socket when accepting failed.
    return SeqPacketSocket::adopt(descriptor);
}

void SeqPacketListener::close() {
    if (_descriptor < 0)
        return;
    ::close(_descriptor);
    _descriptor = -1;
    struct stat status;
    // Compares the device and inode with those recorded in listen, so a server that cleared this
    // file and bound its own keeps its file.
    if (::lstat(_path.c_str(), &status) == 0 && status.st_dev == _device && status.st_ino == _inode)
        ::unlink(_path.c_str());
}

} // namespace ZK::Platform
