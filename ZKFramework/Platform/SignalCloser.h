#pragma once

#include "Platform/MessageWindow.h"

#include <csignal>
#include <initializer_list>
#include <thread>
#include <vector>

namespace ZK::Platform {

// Turns the termination signals into WM_CLOSE for one window, so whoever
// runs that window's loop shuts down in order. The signal handler only
// writes a byte to a pipe; a small watcher thread reads it and posts the
// message. While an instance lives it owns those signals' dispositions; the
// destructor restores them and joins the thread. One instance at a time.
class SignalCloser {
public:
    explicit SignalCloser(HWND window, std::initializer_list<int> signals = {SIGINT, SIGTERM, SIGHUP});
    ~SignalCloser();
    SignalCloser(const SignalCloser&) = delete;
    SignalCloser& operator=(const SignalCloser&) = delete;

private:
    void watch();

    struct Installed {
        int signal;
        struct sigaction previous;
    };

    HWND _window;
    int _signalPipe[2] = {-1, -1};
    int _stopPipe[2] = {-1, -1};
    std::vector<Installed> _installed;
    std::thread _watcher;
};

} // namespace ZK::Platform
