#pragma once

#include <cstdint>
#include <string>

// An in-process message-window layer: hidden windows with a window procedure,
// registered message numbers, timers, a thread-safe message queue per thread
// that owns windows, and the loop that drains it. It keeps the concepts and
// message numbers of the desktop windowing API that the shell and the UI job
// pool were designed around.
namespace ZK::Platform {

// A message number.
using UINT = std::uint32_t;
// A message's first argument.
using WPARAM = std::uintptr_t;
// A message's second argument.
using LPARAM = std::intptr_t;
// What a window procedure returns.
using LRESULT = std::intptr_t;

struct Window;
// A window of the layer.
using HWND = Window*;
// A window procedure.
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// The window is being removed.
constexpr UINT WM_DESTROY = 0x0002;
// Asks the window to close (the default procedure destroys it).
constexpr UINT WM_CLOSE = 0x0010;
// Ends a message loop.
constexpr UINT WM_QUIT = 0x0012;
// The first message a new window gets.
constexpr UINT WM_NCCREATE = 0x0081;
// A timer's tick.
constexpr UINT WM_TIMER = 0x0113;
// Registered messages are numbered from here.
constexpr UINT kFirstRegisteredMessage = 0xC000;
// Timer periods below this are raised to it.
constexpr UINT kMinimumTimerPeriodMS = 10;

// One message of a thread's queue.
struct MSG {
    // The window it is for.
    HWND hwnd = nullptr;
    // The message number.
    UINT message = 0;
    // The first argument.
    WPARAM wParam = 0;
    // The second argument.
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
// Whether window exists.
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
// Stops a timer started by SetTimer.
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
// The pointer stored by SetWindowUserData (null before).
void* GetWindowUserData(HWND window);

} // namespace ZK::Platform
