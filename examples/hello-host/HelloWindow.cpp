/*
 * Registers a window class, creates a hidden window bound to this object and gives it to the job
 * manager as its UI window. The window procedure then runs UI jobs on each wake-up message, and
 * destroying the window posts the quit that ends runMessageLoop.
 */
#include "HelloWindow.h"

#include <ZKFramework/Jobs/JobManager.h>

#include <stdexcept>

using namespace ZK::Platform;

HelloWindow::HelloWindow() {
    RegisterClass("HelloHostWindow", windowProc);
    _window = CreateWindow("HelloHostWindow", "hello-host", this);
    if (!_window)
        throw std::runtime_error("the hidden window could not be made");
    ZK::JobManager::getInstance().setUIWindow(_window);
}

LRESULT HelloWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == ZK::JobManager::uiWakeUpMessage()) {
        // Only a job manager that already exists is asked to run a UI job; when there is none, the
        // wake-up is dropped.
        if (ZK::JobManager* jobs = ZK::JobManager::peekInstance())
            jobs->processUIJob();
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

void HelloWindow::runMessageLoop() {
    MSG message;
    while (GetMessage(message))
        DispatchMessage(message);
}
