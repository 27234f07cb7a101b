/*
 * Emulates the desktop message-window API inside the process. A process-wide Registry behind one
 * mutex maps class names to procedures, message names to numbers, and each handle to its Window
 * record; each thread lazily gets a ThreadQueue, shared with the windows it creates. Posts and
 * timers look the window up and hand work to its owner's queue, which GetMessage drains on that
 * thread. Procedures are called with the Registry lock released, so they may create, post to or
 * destroy windows.
 */
#include <ZKFramework/Platform/MessageWindow.h>

#include <ZKFramework/Assert.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ZK::Platform {

namespace {

using Clock = std::chrono::steady_clock;

// due is the next tick; next() moves it one period past the moment it fires, so ticks missed while
// the thread was busy are not delivered as a burst.
struct Timer {
    HWND window;
    WPARAM id;
    std::chrono::milliseconds period;
    Clock::time_point due;
};

// The messages and timers of one thread that owns windows (or waits for
// messages). Windows keep their owner's queue alive through a shared pointer,
// so posting to a window whose thread has ended is still safe.
class ThreadQueue {
public:
    void post(const MSG& message) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _messages.push_back(message);
        }
        _wake.notify_one();
    }

    void setTimer(HWND window, WPARAM id, std::chrono::milliseconds period) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            auto found = findTimer(window, id);
            // Replacing an existing timer restarts its period from now instead of keeping the old
            // due time.
            const Timer timer{window, id, period, Clock::now() + period};
            if (found != _timers.end())
                *found = timer;
            else
                _timers.push_back(timer);
        }
        // A waiting GetMessage has to recompute its deadline.
        _wake.notify_one();
    }

    bool killTimer(HWND window, WPARAM id) {
        std::lock_guard<std::mutex> lock(_mutex);
        auto found = findTimer(window, id);
        if (found == _timers.end())
            return false;
        _timers.erase(found);
        return true;
    }

    // Drops what is still queued for a destroyed window, so a later window
    // created at the same address never receives it.
    void forget(HWND window) {
        std::lock_guard<std::mutex> lock(_mutex);
        auto isFor = [window](const auto& entry) {
            return entry.hwnd == window;
        };
        // A message already taken by next() is not affected here; DispatchMessage skips it once
        // the window is gone.
        _messages.erase(std::remove_if(_messages.begin(), _messages.end(), isFor), _messages.end());
        _timers.erase(std::remove_if(_timers.begin(), _timers.end(),
                                     [window](const Timer& timer) { return timer.window == window; }),
                      _timers.end());
    }

    // Posted messages first; when none is queued, the first due timer yields
    // WM_TIMER (one per period, as a low-priority message); otherwise waits.
    MSG next() {
        std::unique_lock<std::mutex> lock(_mutex);
        for (;;) {
            if (!_messages.empty()) {
                MSG message = _messages.front();
                _messages.pop_front();
                return message;
            }
            const Clock::time_point now = Clock::now();
            Timer* earliest = nullptr;
            for (Timer& timer : _timers) {
                if (!earliest || timer.due < earliest->due)
                    earliest = &timer;
            }
            // Only the earliest timer fires per call, and only when no message is queued; timers
            // due at 0 and 5 ms with now at 10 ms give one WM_TIMER now and the other on the next
            // call.
            if (earliest && earliest->due <= now) {
                earliest->due = now + earliest->period;
                return MSG{earliest->window, WM_TIMER, earliest->id, 0};
            }
            // The wait ends at the due time or when post or setTimer notifies, and the loop
            // rechecks everything either way, so spurious wakeups do no harm.
            if (earliest)
                _wake.wait_until(lock, earliest->due);
            else
                _wake.wait(lock);
        }
    }

private:
    std::vector<Timer>::iterator findTimer(HWND window, WPARAM id) {
        return std::find_if(_timers.begin(), _timers.end(),
                            [&](const Timer& timer) { return timer.window == window && timer.id == id; });
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<MSG> _messages;
    std::vector<Timer> _timers;
};

std::shared_ptr<ThreadQueue>& currentQueue() {
    // Each thread makes its queue on first use; windows hold further references, so the queue can
    // outlive its thread.
    thread_local std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
    return queue;
}

} // namespace

// The record a HWND points to: the handle is the record's own address, owned by the Registry's
// windows map.
struct Window {
    WNDPROC windowProc;
    std::shared_ptr<ThreadQueue> queue;
    std::thread::id owner;
    void* userData = nullptr;
};

namespace {

// Classes, registered message names and live windows of the process.
class Registry {
public:
    // Never destroyed: threads that outlive main's statics may still post.
    static Registry& get() {
        static Registry* const registry = new Registry;
        return *registry;
    }

    std::mutex mutex;
    std::map<std::string, WNDPROC> classes;
    std::map<std::string, UINT> messages;
    UINT nextMessage = kFirstRegisteredMessage;
    std::map<HWND, std::unique_ptr<Window>> windows;

    Window* find(HWND window) {
        auto found = windows.find(window);
        return found == windows.end() ? nullptr : found->second.get();
    }
};

// The highest registered number; RegisterWindowMessage gives 0 once the 16384 numbers 0xC000
// through 0xFFFF are used.
constexpr UINT kLastRegisteredMessage = 0xFFFF;

// The owning thread's queue of a live window; null when there is none.
std::shared_ptr<ThreadQueue> queueOf(HWND window) {
    Registry& registry = Registry::get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    Window* found = registry.find(window);
    // A shared reference, so the caller can use the queue after releasing the registry lock, even
    // if the window is destroyed meanwhile.
    return found ? found->queue : nullptr;
}

} // namespace

bool RegisterClass(const std::string& className, WNDPROC windowProc) {
    if (className.empty() || !windowProc)
        return false;
    Registry& registry = Registry::get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // An existing class of that name is replaced; windows already created keep the procedure they
    // copied.
    registry.classes[className] = windowProc;
    return true;
}

HWND CreateWindow(const std::string& className, const std::string& title, void* createParam) {
    Registry& registry = Registry::get();
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.classes.find(className);
        if (found == registry.classes.end())
            return nullptr;
        auto created = std::make_unique<Window>();
        created->windowProc = found->second;
        // The window is bound to the creating thread's queue and id, so its messages and timers
        // arrive only through that thread's GetMessage.
        created->queue = currentQueue();
        created->owner = std::this_thread::get_id();
        window = created.get();
        registry.windows.emplace(window, std::move(created));
    }
    // The window exists while it handles WM_NCCREATE, so the procedure can
    // already store its user data.
    if (window->windowProc(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(createParam)) == 0) {
        std::lock_guard<std::mutex> lock(registry.mutex);
        // A refused creation erases and frees the record; the handle must not be used afterwards.
        registry.windows.erase(window);
        return nullptr;
    }
    return window;
}

bool DestroyWindow(HWND window) {
    Registry& registry = Registry::get();
    WNDPROC windowProc = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        Window* found = registry.find(window);
        // Only the owning thread may destroy; from any other thread the check fails and false is
        // returned with the window left alive.
        if (!found || !ZK_VERIFY(found->owner == std::this_thread::get_id()))
            return false;
        windowProc = found->windowProc;
    }
    // WM_DESTROY is sent with the lock released and while the window still exists, so the
    // procedure can still read its user data.
    windowProc(window, WM_DESTROY, 0, 0);
    std::unique_ptr<Window> removed;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.windows.find(window);
        // The procedure may have destroyed the window itself meanwhile.
        if (found == registry.windows.end())
            return true;
        // The record is moved out so it is freed after its queue is purged, outside the lock.
        removed = std::move(found->second);
        registry.windows.erase(found);
    }
    // By now the registry entry is gone, so later PostMessage and SetTimer calls fail for this
    // handle.
    removed->queue->forget(window);
    return true;
}

bool IsWindow(HWND window) {
    Registry& registry = Registry::get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.find(window) != nullptr;
}

UINT RegisterWindowMessage(const std::string& name) {
    if (name.empty())
        return 0;
    Registry& registry = Registry::get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.messages.find(name);
    if (found != registry.messages.end())
        return found->second;
    // Checked before incrementing, so the last number handed out is exactly 0xFFFF.
    if (registry.nextMessage > kLastRegisteredMessage)
        return 0;
    const UINT message = registry.nextMessage++;
    registry.messages.emplace(name, message);
    return message;
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> queue = queueOf(window);
    if (!queue)
        return false;
    queue->post(MSG{window, message, wParam, lParam});
    return true;
}

void PostQuitMessage(int exitCode) {
    // WM_QUIT has no window; GetMessage returns false for it, and its wParam carries the exit
    // code.
    currentQueue()->post(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0});
}

bool SetTimer(HWND window, WPARAM timerId, UINT periodMS) {
    std::shared_ptr<ThreadQueue> queue = queueOf(window);
    if (!queue)
        return false;
    // Periods under 10 ms are raised: SetTimer(w, 1, 0) ticks every 10 ms.
    queue->setTimer(window, timerId, std::chrono::milliseconds(std::max(periodMS, kMinimumTimerPeriodMS)));
    return true;
}

bool KillTimer(HWND window, WPARAM timerId) {
    std::shared_ptr<ThreadQueue> queue = queueOf(window);
    if (!queue)
        return false;
    return queue->killTimer(window, timerId);
}

bool GetMessage(MSG& message) {
    // The WM_QUIT message itself is still copied out, so the caller can read the exit code.
    message = currentQueue()->next();
    return message.message != WM_QUIT;
}

LRESULT DispatchMessage(const MSG& message) {
    Registry& registry = Registry::get();
    WNDPROC windowProc = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        Window* found = registry.find(message.hwnd);
        if (!found)
            return 0;
        // Copied under the lock, since the Window record may be freed once the lock is released.
        windowProc = found->windowProc;
    }
    // Called without the lock: the procedure may create, post or destroy.
    return windowProc(message.hwnd, message.message, message.wParam, message.lParam);
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_NCCREATE:
        return 1;
    default:
        return 0;
    }
}

void SetWindowUserData(HWND window, void* data) {
    Registry& registry = Registry::get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (Window* found = registry.find(window))
        found->userData = data;
}

void* GetWindowUserData(HWND window) {
    Registry& registry = Registry::get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    Window* found = registry.find(window);
    return found ? found->userData : nullptr;
}

} // namespace ZK::Platform
