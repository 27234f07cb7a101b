/*
 * Routes termination signals to one window as WM_CLOSE through a self-pipe. The handler writes a
 * byte to the signal pipe of the instance registered in s_signalWriteEnd. The watcher thread polls
 * that pipe together with the stop pipe, drains the signal pipe and calls closeWindow. closeWindow
 * posts WM_CLOSE or, when there is no window yet, leaves _closeRequested set for setWindow. The
 * destructor undoes the constructor in reverse order: first the dispositions, then the thread via
 * the stop pipe, then the mask, the global slot and the pipes.
 */
#include <ZKFramework/Platform/SignalCloser.h>

#include <ZKFramework/Assert.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace ZK::Platform {

namespace {

// The write end of the active instance's signal pipe, for the handler.
std::atomic<int> s_signalWriteEnd{-1};

extern "C" void onSignal(int signal) {
    // Saves and restores errno, which write may change under the code the signal interrupted.
    // write is async-signal-safe and the pipe is non-blocking, so the handler never stalls.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Nothing to do when the pipe is full: a close is already on its way.
    [[maybe_unused]] ssize_t written = ::write(s_signalWriteEnd.load(), &byte, 1);
    errno = savedErrno;
}

void openPipe(int (&ends)[2]) {
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
}

void closePipe(int (&ends)[2]) {
    for (int& end : ends) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void drain(int readEnd) {
    unsigned char buffer[64];
    while (::read(readEnd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

void ignoreBrokenPipeSignal() {
    ::signal(SIGPIPE, SIG_IGN);
}

SignalCloser::SignalCloser(HWND window, std::initializer_list<int> signals) : _window(window) {
    int expected = -1;
    openPipe(_signalPipe);
    try {
        openPipe(_stopPipe);
        // Claims the single global slot; a second live instance throws, and both pipes are closed
        // on any throw.
        if (!ZK_VERIFY(s_signalWriteEnd.compare_exchange_strong(expected, _signalPipe[1])))
            throw std::logic_error("signals are already watched");
    } catch (...) {
        closePipe(_signalPipe);
        closePipe(_stopPipe);
        throw;
    }
    _watcher = std::thread([this] { watch(); });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : signals) {
        Installed installed{signal, {}};
        if (::sigaction(signal, nullptr, &installed.previous) != 0)
            continue;
        if (signal == SIGHUP && installed.previous.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, &action, nullptr) == 0)
            _installed.push_back(installed);
    }
    // The watcher started with them unblocked; the threads started from here
    // on inherit the block.
    sigset_t caught;
    sigemptyset(&caught);
    for (const Installed& installed : _installed)
        sigaddset(&caught, installed.signal);
    pthread_sigmask(SIG_BLOCK, &caught, &_previousMask);
}

void SignalCloser::setWindow(HWND window) {
    std::lock_guard<std::mutex> lock(_windowLock);
    _window = window;
    // _closeRequested stays true, so every window set later is sent WM_CLOSE as well.
    if (_closeRequested && _window)
        PostMessage(_window, WM_CLOSE, 0, 0);
}

void SignalCloser::closeWindow() {
    std::lock_guard<std::mutex> lock(_windowLock);
    _closeRequested = true;
    if (_window)
        PostMessage(_window, WM_CLOSE, 0, 0);
}

// Dispositions are restored first, so no new signal writes to a pipe about to close; the slot is
// cleared only after the join.
SignalCloser::~SignalCloser() {
    for (const Installed& installed : _installed)
        ::sigaction(installed.signal, &installed.previous, nullptr);
    const unsigned char stop = 0;
    [[maybe_unused]] ssize_t written = ::write(_stopPipe[1], &stop, 1);
    _watcher.join();
    pthread_sigmask(SIG_SETMASK, &_previousMask, nullptr);
    s_signalWriteEnd.store(-1);
    closePipe(_signalPipe);
    closePipe(_stopPipe);
}

void SignalCloser::watch() {
    pthread_setname_np(pthread_self(), "SignalCloser");
    pollfd watched[2] = {{_signalPipe[0], POLLIN, 0}, {_stopPipe[0], POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The stop pipe is checked first, so stopping wins over a pending signal; any event on it,
        // a hang-up included, ends the loop.
        if (watched[1].revents != 0)
            return;
        if (watched[0].revents != 0) {
            // Draining every queued byte turns any burst of signals into one close.
            drain(_signalPipe[0]);
            closeWindow();
        }
    }
}

} // namespace ZK::Platform
