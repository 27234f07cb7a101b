#pragma once

#include <ZKFramework/Platform/MessageWindow.h>

// The main thread's hidden window: the job system's UI thread runs its jobs
// when the window receives their wake-up message, and closing the window
// (a termination signal does, through SignalCloser) ends the message loop.
class HelloWindow {
public:
    HelloWindow();
    HelloWindow(const HelloWindow&) = delete;
    HelloWindow& operator=(const HelloWindow&) = delete;

    ZK::Platform::HWND handle() const { return _window; }

    // Gets and dispatches messages until the window is destroyed.
    static void runMessageLoop();

private:
    static ZK::Platform::LRESULT windowProc(ZK::Platform::HWND window, ZK::Platform::UINT message,
                                            ZK::Platform::WPARAM wParam, ZK::Platform::LPARAM lParam);

    ZK::Platform::HWND _window = nullptr;
};
