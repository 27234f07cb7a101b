/*
 * Creates the shell's hidden message window and runs the loop that feeds it. The constructor
 * passes this as creation data; windowProc stores it on WM_NCCREATE and later uses it to recognise
 * the job manager's wake-up message, running one UI job each time. runMessageLoop dispatches each
 * message, then lets the host do its own work, until GetMessage ends the loop.
 */
#include "HiddenWindow.h"

#include "JobLink.h"
#include "QvMain.h"
#include <ZKFramework/Jobs/JobManager.h>

#include <stdexcept>

using namespace ZK::Platform;

namespace {

const char* const kClassName = "QvSvrCls";
const WPARAM kTimerId = 0;
// Raised to the layer's minimum period; it keeps the host's periodic work
// running.
const UINT kTimerPeriodMS = 1;

} // namespace

HiddenWindow::HiddenWindow(void* instance, bool periodicWork) {
    uiMessage = 0;
    RegisterClass(kClassName, windowProc);
    window = CreateWindow(kClassName, kClassName, this);
    if (!window)
        throw std::runtime_error("error constructing instance");
    uiMessage = ZK::JobManager::uiWakeUpMessage();
    setJobUIWindow(window);
    if (periodicWork)
        SetTimer(window, kTimerId, kTimerPeriodMS);
}

LRESULT HiddenWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam is kept as the window's user data, and every later message reads it back as the
    // HiddenWindow.
    if (message == WM_NCCREATE) {
        SetWindowUserData(window, reinterpret_cast<void*>(lParam));
        return DefWindowProc(window, message, wParam, lParam);
    }
    // The registered message is tested first: it is not a constant.
    const auto* self = static_cast<const HiddenWindow*>(GetWindowUserData(window));
    // self can be null for messages before WM_NCCREATE; those fall through to the switch.
    if (self && message == self->uiMessage) {
        runOneUIJob();
        return 0;
    }
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    // The timer exists only to wake the loop, so its message needs no handling here.
    case WM_TIMER:
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

int runMessageLoop() {
    MSG message;
    while (GetMessage(message)) {
        DispatchMessage(message);
        QvMain::getSharedInstance().processMessages();
    }
    return static_cast<int>(message.wParam);
}
