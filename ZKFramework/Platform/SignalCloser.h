#pragma once

#include <ZKFramework/Platform/MessageWindow.h>

#include <csignal>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace ZK::Platform {

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE
// instead of ending the process. Called first thing by the process.
void ignoreBrokenPipeSignal();

// Turns the termination signals into WM_CLOSE for one window, so whoever
// runs that window's loop shuts down in order. The signal handler only
// writes a byte to a pipe; a small watcher thread reads it and posts the
// message. A process installs it before anything else, while its window does
// not exist yet: a signal that arrives before setWindow is delivered to the
// window as soon as it is set. A hang-up that the parent chose to ignore
// (nohup) stays ignored. While an instance lives it owns those signals'
// dispositions, and the thread that made it (with every thread it starts
// after) blocks them, so the kernel hands them to the watcher, which waits
// for them: no thread busy elsewhere, or in a call whose signals are held
// back, sits on one. The destructor restores the dispositions and the mask
// and joins the thread. One instance at a time.
class SignalCloser {
public:
    // Catches the signals; a close goes to window once it is set.
    explicit SignalCloser(HWND window = nullptr,
                          std::initializer_list<int> signals = {SIGINT, SIGTERM, SIGHUP});
    ~SignalCloser();
    SignalCloser(const SignalCloser&) = delete;
    SignalCloser& operator=(const SignalCloser&) = delete;

    // The window the close goes to.
    void setWindow(HWND window);

private:
    void watch();
    void closeWindow();

    struct Installed {
        int signal;
        struct sigaction previous;
    };

    std::mutex _windowLock;
    HWND _window;
    bool _closeRequested = false;
    int _signalPipe[2] = {-1, -1};
    int _stopPipe[2] = {-1, -1};
    std::vector<Installed> _installed;
    // The creating thread's mask before it blocked the caught signals.
    sigset_t _previousMask;
    std::thread _watcher;
};

} // namespace ZK::Platform
