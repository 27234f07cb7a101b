#pragma once

#include <ZKFramework/Platform/MessageWindow.h>

#include <functional>
#include <string>

namespace ZK {

// The hidden window of a host's main thread, and the message loop that runs
// it. runHost makes one; a host that runs its own loop makes it itself.
//
// The rules of the loop:
// - The window is handed to the job manager (JobManager::setUIWindow), which
//   makes the thread that made it the UI thread: jobs on "pool.ui" run there,
//   one per wake-up message the window receives, and nowhere else. Without
//   a window handed over, UI jobs wait for ever; with one, the loop must
//   run for them to run.
// - Closing the window (WM_CLOSE; Platform::SignalCloser sends it on SIGINT,
//   SIGTERM and SIGHUP) destroys it, which ends runMessageLoop with status
//   0; Platform::PostQuitMessage(n) on the loop's thread ends it with n.
// - After the loop: stop and delete the server first (no request may reach
//   a handler then), then shut the job manager down (JobManager::shutdown;
//   its threads must not outlive main), then let the process end (see
//   runHost for threads that a stuck file system holds).
class HostWindow {
public:
    // Registers the class, makes the window on the calling thread and hands
    // it to the job manager. With periodicWork a 10 ms timer keeps the loop
    // turning (for afterEachMessage) when nothing else comes; without it an
    // idle loop sleeps. Throws std::runtime_error when no window can be made.
    explicit HostWindow(const std::string& className = "ZkHostWindow", bool periodicWork = false);
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // The window (for SignalCloser::setWindow, PostMessage).
    Platform::HWND handle() const { return _window; }
    // The registered message that asks the window to run one UI job.
    Platform::UINT uiMessage() const { return _uiMessage; }

    // Gets and dispatches the calling thread's messages until WM_QUIT,
    // calling afterEachMessage (when set) after every one. The status
    // WM_QUIT carries.
    static int runMessageLoop(const std::function<void()>& afterEachMessage = {});

private:
    static Platform::LRESULT windowProc(Platform::HWND window, Platform::UINT message,
                                        Platform::WPARAM wParam, Platform::LPARAM lParam);

    Platform::HWND _window = nullptr;
    Platform::UINT _uiMessage = 0;
};

} // namespace ZK
