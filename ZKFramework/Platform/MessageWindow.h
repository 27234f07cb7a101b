#pragma once

#include <cstdint>
#include <string>

// An in-process message-window layer: hidden windows with a window procedure,
// registered message numbers, timers, a thread-safe message queue per thread
// that owns windows, and the loop that drains it. It keeps the concepts and
// message numbers of the desktop windowing API that the shell and the UI job
// pool were designed around.
namespace ZK::Platform {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct Window;
using HWND = Window*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_TIMER = 0x0113;
// Registered messages are numbered from here.
constexpr UINT kFirstRegisteredMessage = 0xC000;
// Timer periods below this are raised to it.
constexpr UINT kMinimumTimerPeriodMS = 10;

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Registers a window class by name; registering a name again replaces it.
bool RegisterClass(const std::string& className, WNDPROC windowProc);

// Creates a window of a registered class owned by the calling thread. The
// procedure first receives WM_NCCREATE with lParam = createParam. Null when
// the class is unknown or the procedure refuses WM_NCCREATE (returns 0).
HWND CreateWindow(const std::string& className, const std::string& title, void* createParam);

// Sends WM_DESTROY to the procedure and removes the window; later posts to it
// fail. Must run on the owning thread.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

// The same name always gives the same number (from 0xC000) in the process.
UINT RegisterWindowMessage(const std::string& name);

// Queues a message for the window's owning thread; callable from any thread.
// False when the window does not exist.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Posts WM_QUIT to the calling thread's queue.
void PostQuitMessage(int exitCode);

// WM_TIMER with wParam = timerId every periodMS (at least 10 ms) while the
// window's thread waits for messages. Setting an existing id replaces it.
bool SetTimer(HWND window, WPARAM timerId, UINT periodMS);
bool KillTimer(HWND window, WPARAM timerId);

// Blocks until a message arrives for the calling thread; false for WM_QUIT.
bool GetMessage(MSG& message);
// Calls the procedure of message.hwnd; 0 when the window is gone.
LRESULT DispatchMessage(const MSG& message);
// Default handling: WM_CLOSE destroys the window, WM_NCCREATE returns 1,
// everything else returns 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Per-window pointer slot (the creation parameter is usually stored here).
void SetWindowUserData(HWND window, void* data);
void* GetWindowUserData(HWND window);

} // namespace ZK::Platform
