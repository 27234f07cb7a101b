#pragma once

#include "QvMain.h"
#include <ZKFramework/Platform/MessageWindow.h>

// The shell's hidden window: it receives the UI job pool's wake-up message
// (and, for a host with periodic work, the timer that keeps the loop
// turning), and ends the message loop when it is destroyed. It lives for the
// whole run and is left to process exit.
struct HiddenWindow {
    // Registers the class, creates the window (throws std::runtime_error
    // "error constructing instance" on failure), registers the UI message,
    // hands the window to the job manager and, when the host has periodic
    // work, starts the timer.
    explicit HiddenWindow(void* instance, bool periodicWork = QvMain::getSharedInstance().hasPeriodicWork());

    static ZK::Platform::LRESULT windowProc(ZK::Platform::HWND window, ZK::Platform::UINT message,
                                            ZK::Platform::WPARAM wParam, ZK::Platform::LPARAM lParam);

    ZK::Platform::HWND window = nullptr;
    ZK::Platform::UINT uiMessage = 0;
};

// Gets and dispatches messages until WM_QUIT; after every message the host
// does its per-message work. The exit status that WM_QUIT carries.
int runMessageLoop();
