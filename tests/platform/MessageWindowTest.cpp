/*
 * Tests the platform's message-window layer: registered message numbers, window creation and
 * refusal, the message loop, posts from other threads, timers and destruction. The fixture
 * registers a class whose procedure stores every message it receives in a Received struct, reached
 * through the window's user data. The procedure also posts a quit on WM_DESTROY so that runLoop
 * ends. Each test then compares two lists: what the loop took from the queue (posted messages
 * only) and what the procedure received (including messages delivered directly, such as
 * WM_NCCREATE and WM_DESTROY).
 */
#include <ZKFramework/Platform/MessageWindow.h>

#include "support/AssertRecorder.h"

#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace ZK::Platform;
using Clock = std::chrono::steady_clock;

// What a test window received, kept in its user data.
struct Received {
    // Every message the procedure saw, with its parameters, in arrival order.
    std::vector<MSG> messages;
    // When true, the procedure answers WM_NCCREATE with 0, which makes CreateWindow return
    // nullptr.
    bool refuseCreation = false;
};

LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // With this API, the lParam of WM_NCCREATE is the pointer passed as CreateWindow's third
        // argument, here a Received.
        auto* received = reinterpret_cast<Received*>(lParam);
        if (received->refuseCreation)
            return 0;
        // Set while handling WM_NCCREATE, so this first message is recorded too. The tests expect
        // it first in the list.
        SetWindowUserData(window, received);
    }
    // Before user data is set, and after destruction (when GetWindowUserData gives nullptr),
    // nothing is recorded.
    if (auto* received = static_cast<Received*>(GetWindowUserData(window)))
        received->messages.push_back(MSG{window, message, wParam, lParam});
    // The quit is what makes GetMessage return false and end runLoop.
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProc(window, message, wParam, lParam);
}

class MessageWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RegisterClass("TestCls", recordingProc)); }

    HWND create() { return CreateWindow("TestCls", "TestCls", &_received); }

    // Runs the loop until WM_QUIT; the messages it dispatched, in order.
    std::vector<UINT> runLoop() {
        // Dispatched messages only. WM_QUIT ends the loop without being added, so closing a window
        // gives {WM_CLOSE}, while WM_DESTROY shows up only in receivedMessages.
        std::vector<UINT> dispatched;
        MSG message;
        while (GetMessage(message)) {
            dispatched.push_back(message.message);
            DispatchMessage(message);
        }
        return dispatched;
    }

    std::vector<UINT> receivedMessages() const {
        std::vector<UINT> numbers;
        for (const MSG& message : _received.messages)
            numbers.push_back(message.message);
        return numbers;
    }

    Received _received;
};

TEST_F(MessageWindowTest, SameNameGivesSameRegisteredNumberOnEveryThread) {
    const UINT first = RegisterWindowMessage("COM_TEST_FIRST");
    const UINT second = RegisterWindowMessage("COM_TEST_SECOND");
    EXPECT_GE(first, kFirstRegisteredMessage);
    EXPECT_GE(second, kFirstRegisteredMessage);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, RegisterWindowMessage("COM_TEST_FIRST"));
    // An empty name gets 0 instead of a registered number.
    EXPECT_EQ(0u, RegisterWindowMessage(""));

    // Four threads register a new name at the same moment. The set below having size 1 shows they
    // all got one number, and the final call shows it stays the same afterwards.
    std::vector<UINT> fromThreads(4);
    std::vector<std::thread> threads;
    for (UINT& number : fromThreads)
        threads.emplace_back([&number] { number = RegisterWindowMessage("COM_TEST_THREADS"); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(1u, std::set<UINT>(fromThreads.begin(), fromThreads.end()).size());
    EXPECT_EQ(fromThreads[0], RegisterWindowMessage("COM_TEST_THREADS"));
}

TEST_F(MessageWindowTest, CreationPassesTheParameterAndCanBeRefused) {
    HWND window = create();
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(&_received, GetWindowUserData(window));
    EXPECT_EQ(std::vector<UINT>{WM_NCCREATE}, receivedMessages());
    // Creation with a class that was never registered fails.
    EXPECT_EQ(nullptr, CreateWindow("NoSuchCls", "x", &_received));

    Received refusing;
    refusing.refuseCreation = true;
    EXPECT_EQ(nullptr, CreateWindow("TestCls", "TestCls", &refusing));

    EXPECT_TRUE(DestroyWindow(window));
    runLoop(); // the WM_QUIT posted by WM_DESTROY
}

TEST_F(MessageWindowTest, CloseDestroysTheWindowAndEndsTheLoop) {
    HWND window = create();
    ASSERT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
    EXPECT_EQ((std::vector<UINT>{WM_CLOSE}), runLoop());
    EXPECT_EQ((std::vector<UINT>{WM_NCCREATE, WM_CLOSE, WM_DESTROY}), receivedMessages());
    EXPECT_FALSE(IsWindow(window));
    // After destruction the handle is dead for posting, timers and user data alike.
    EXPECT_FALSE(PostMessage(window, WM_CLOSE, 0, 0));
    EXPECT_FALSE(SetTimer(window, 1, 10));
    EXPECT_EQ(nullptr, GetWindowUserData(window));
}

TEST_F(MessageWindowTest, DestroyingDropsMessagesStillQueuedForTheWindow) {
    HWND window = create();
    const UINT custom = RegisterWindowMessage("COM_TEST_QUEUED");
    // A message still queued when the window is destroyed must be dropped. Only the quit reaches
    // GetMessage, so runLoop returns empty.
    ASSERT_TRUE(PostMessage(window, custom, 0, 0));
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(runLoop().empty());
    EXPECT_EQ((std::vector<UINT>{WM_NCCREATE, WM_DESTROY}), receivedMessages());
}

TEST_F(MessageWindowTest, PostsFromOtherThreadsArriveInOrder) {
    HWND window = create();
    const UINT custom = RegisterWindowMessage("COM_TEST_POSTED");
    // Posts 0 to 99 from another thread and then a close. Each wParam must arrive in order, and
    // WM_DESTROY must be the last message received.
    std::thread poster([&] {
        for (WPARAM i = 0; i < 100; ++i)
            PostMessage(window, custom, i, 0);
        PostMessage(window, WM_CLOSE, 0, 0);
    });
    runLoop();
    poster.join();

    std::vector<WPARAM> order;
    for (const MSG& message : _received.messages) {
        if (message.message == custom)
            order.push_back(message.wParam);
    }
    ASSERT_EQ(100u, order.size());
    for (WPARAM i = 0; i < order.size(); ++i)
        EXPECT_EQ(i, order[i]);
    EXPECT_EQ(WM_DESTROY, receivedMessages().back());
}

TEST_F(MessageWindowTest, TimerPeriodsAreRaisedToTheMinimum) {
    HWND window = create();
    const Clock::time_point set = Clock::now();
    // Asks for a 1 ms period, which is raised to kMinimumTimerPeriodMS. With P as that minimum,
    // tick i (counting from 0) comes no sooner than (i+1)·P after set: for example, the fourth
    // tick comes at least 4·P after it.
    ASSERT_TRUE(SetTimer(window, 7, 1));
    std::vector<Clock::time_point> ticks;
    MSG message;
    while (ticks.size() < 4 && GetMessage(message)) {
        // Nothing else is queued, so every message taken here must be a WM_TIMER for timer 7 of
        // this window.
        ASSERT_EQ(WM_TIMER, message.message);
        EXPECT_EQ(window, message.hwnd);
        EXPECT_EQ(7u, message.wParam);
        ticks.push_back(Clock::now());
    }
    // The n-th tick never comes before n periods have passed (one taken late
    // may be followed by the next sooner than a period after it).
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_GE(ticks[i] - set, (i + 1) * std::chrono::milliseconds(kMinimumTimerPeriodMS)) << i;

    EXPECT_TRUE(KillTimer(window, 7));
    // The timer is already gone, so a second kill fails.
    EXPECT_FALSE(KillTimer(window, 7));
    ASSERT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
    EXPECT_EQ((std::vector<UINT>{WM_CLOSE}), runLoop());
}

TEST_F(MessageWindowTest, PostedMessagesComeBeforeDueTimers) {
    HWND window = create();
    ASSERT_TRUE(SetTimer(window, 1, 10));
    // 15 ms is past the 10 ms period, so a timer message is already due when the close is posted.
    // Only WM_CLOSE may come out of the loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(15)); // the timer is due
    ASSERT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
    // The close is taken first and destroying the window removes its timer.
    EXPECT_EQ((std::vector<UINT>{WM_CLOSE}), runLoop());
}

TEST_F(MessageWindowTest, OnlyTheOwningThreadDestroysAWindow) {
    HWND window = create();
    // Collects the condition text of any assertion that fires. The expected entry is the owner
    // check that DestroyWindow makes on the other thread.
    ZK::Test::AssertRecorder recorder;
    // Starts as true, so the false checked below can only come from the call on the other thread.
    bool destroyed = true;
    std::thread other([&] { destroyed = DestroyWindow(window); });
    other.join();
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(std::vector<std::string>{"found->owner == std::this_thread::get_id()"}, recorder.conditions());
    EXPECT_TRUE(DestroyWindow(window));
    runLoop();
}

} // namespace
