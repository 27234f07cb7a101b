/*
 * Checks that a SignalCloser turns SIGINT, SIGTERM or SIGHUP into a WM_CLOSE for its window, and
 * gives back the signal's previous disposition when it goes out of scope. The loop ends through
 * the quit posted on WM_DESTROY.
 */
#include <ZKFramework/Platform/SignalCloser.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace ZK::Platform;

LRESULT quitOnDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProc(window, message, wParam, lParam);
}

class SignalCloserTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalCloserTest, SignalClosesTheWindowAndRestoresTheDisposition) {
    const int signal = GetParam();
    struct sigaction before = {};
    // Saves the disposition in force before the closer exists, to compare with after its
    // destruction.
    ASSERT_EQ(0, sigaction(signal, nullptr, &before));

    RegisterClass("SignalTestCls", quitOnDestroy);
    HWND window = CreateWindow("SignalTestCls", "SignalTestCls", nullptr);
    ASSERT_NE(nullptr, window);
    {
        SignalCloser closer(window);
        // The signal is sent to this process. The loop must then see only WM_CLOSE before the
        // quit.
        ASSERT_EQ(0, kill(getpid(), signal));
        MSG message;
        std::vector<UINT> dispatched;
        while (GetMessage(message)) {
            dispatched.push_back(message.message);
            DispatchMessage(message);
        }
        EXPECT_EQ(std::vector<UINT>{WM_CLOSE}, dispatched);
        EXPECT_FALSE(IsWindow(window));
    }
    // Read after the closer's scope has ended, so its destructor has run.
    struct sigaction after = {};
    ASSERT_EQ(0, sigaction(signal, nullptr, &after));
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, SignalCloserTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

} // namespace
