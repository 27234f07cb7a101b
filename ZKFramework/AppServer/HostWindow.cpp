#include <ZKFramework/AppServer/HostWindow.h>

#include <ZKFramework/Jobs/JobManager.h>

#include <stdexcept>

namespace ZK {

using namespace Platform;

namespace {

const WPARAM TimerId = 0;
// Raised to the layer's minimum period.
const UINT TimerPeriodMS = 1;

} // namespace

HostWindow::HostWindow(const std::string& className, bool periodicWork) {
    RegisterClass(className, windowProc);
    _window = CreateWindow(className, className, this);
    if (!_window)
        throw std::runtime_error("error constructing instance");
    _uiMessage = JobManager::uiWakeUpMessage();
    JobManager::getInstance().setUIWindow(_window);
    if (periodicWork)
        SetTimer(_window, TimerId, TimerPeriodMS);
}

LRESULT HostWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowUserData(window, reinterpret_cast<void*>(lParam));
        return DefWindowProc(window, message, wParam, lParam);
    }
    // The registered message is tested first: it is not a constant.
    const auto* self = static_cast<const HostWindow*>(GetWindowUserData(window));
    if (self && message == self->_uiMessage) {
        // A UI job may have ended the job system (shutdownAndDestroyAsync):
        // then nothing is left to run, and no new manager is made for it.
        if (JobManager* jobs = JobManager::peekInstance())
            jobs->processUIJob();
        return 0;
    }
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

int HostWindow::runMessageLoop(const std::function<void()>& afterEachMessage) {
    MSG message;
    while (GetMessage(message)) {
        DispatchMessage(message);
        if (afterEachMessage)
            afterEachMessage();
    }
    return static_cast<int>(message.wParam);
}

} // namespace ZK
