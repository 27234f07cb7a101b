/*
 * Serves file bytes to sockets. ReadOnlyFile opens a regular file, records its size and may narrow
 * itself to a part whose start shifts every offset. sendFileToSocket hands that part to sendfile
 * at start plus offset, with a SigpipeSuppressor alive for the call so that a peer gone away ends
 * in Failed rather than a signal.
 */
#include <ZKFramework/Platform/FileSender.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZK::Platform {

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a fifo or device; the type check below then turns
    // those away.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return;
    }
    _descriptor = descriptor;
    _size = static_cast<std::uint64_t>(status.st_size);
}

ReadOnlyFile::~ReadOnlyFile() {
    if (_descriptor >= 0)
        ::close(_descriptor);
}

bool ReadOnlyFile::narrowTo(std::uint64_t first, std::uint64_t length) {
    // The check subtracts instead of adding, so first plus length cannot wrap: with size 100,
    // first 90 and length 20, 20 exceeds the 10 left and it fails.
    if (first > _size || length > _size - first)
        return false;
    // Offsets add up: narrowing again counts first from the start of the current part.
    _start += first;
    _size = length;
    return true;
}

std::size_t ReadOnlyFile::read(std::uint64_t offset, char* buffer, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        // pread leaves the descriptor's file offset alone, so this const read keeps no position of
        // its own.
        const ssize_t result =
            ::pread(_descriptor, buffer + done, count - done, static_cast<off_t>(_start + offset + done));
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            break;
        done += static_cast<std::size_t>(result);
    }
    return done;
}

namespace {

// sendfile has no MSG_NOSIGNAL: unless the process ignores SIGPIPE (the
// server does; one look at the disposition costs less than masking), it is
// blocked in the calling thread around the call, and one that the call
// raised is taken back before the mask is restored, so it is never
// delivered.
class SigpipeSuppressor {
public:
    SigpipeSuppressor() {
        struct sigaction disposition {};
        _ignored = ::sigaction(SIGPIPE, nullptr, &disposition) == 0 && disposition.sa_handler == SIG_IGN;
        if (_ignored)
            return;
        sigemptyset(&_pipe);
        sigaddset(&_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already pending before the call is left for normal delivery; only one raised
        // during the call is taken back.
        _wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &_pipe, &_previous);
    }
    ~SigpipeSuppressor() {
        if (_ignored)
            return;
        if (_raised && !_wasPending) {
            const timespec now{0, 0};
            // A zero timeout makes sigtimedwait take a pending SIGPIPE without ever waiting.
            while (sigtimedwait(&_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &_previous, nullptr);
    }
    void peerGone() { _raised = true; }

private:
    bool _ignored = false;
    sigset_t _pipe;
    sigset_t _previous;
    bool _wasPending = false;
    bool _raised = false;
};

} // namespace

SendProgress sendFileToSocket(int socket, const ReadOnlyFile& file, std::uint64_t& offset, std::size_t count,
                              std::size_t& sent) {
    sent = 0;
    if (!file.isOpen())
        return SendProgress::Failed;
    // errno is kept and restored so the caller sees it as it was; the returned value carries the
    // outcome.
    const int savedErrno = errno;
    SigpipeSuppressor suppressor;
    off_t position = static_cast<off_t>(file.start() + offset);
    ssize_t result;
    do {
        // sendfile advances position, not the file's own offset, and may send fewer than count
        // bytes.
        result = ::sendfile(socket, file.descriptor(), &position, count);
    } while (result < 0 && errno == EINTR);
    const int error = errno;
    if (result < 0 && error == EPIPE)
        suppressor.peerGone();
    errno = savedErrno;
    if (result < 0)
        return error == EAGAIN || error == EWOULDBLOCK ? SendProgress::WouldBlock : SendProgress::Failed;
    // Nothing sent while bytes were asked for: the file is shorter now.
    if (result == 0 && count > 0)
        return SendProgress::Failed;
    sent = static_cast<std::size_t>(result);
    // For example with start 1000 and offset 0, sending 500 bytes leaves position 1500 and offset
    // 500.
    offset = static_cast<std::uint64_t>(position) - file.start();
    return SendProgress::Sent;
}

} // namespace ZK::Platform
