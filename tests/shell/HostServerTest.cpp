/*
 * Tests HostServer and ZK::HostWindow inside the test process rather than as a child. The server
 * test initialises the shared QvMain instance from a command line with every transport off, then
 * checks that HostServer creates its server once and logs each lifecycle step once. The window
 * tests pump that platform's message loop: a timer tick, a close or a quit message ends the loop,
 * and UI jobs submitted from another thread run on the loop's thread. The job manager reached
 * through QvMain is shared by all of these tests and is destroyed only after the last one.
 */
#include "HostServer.h"
#include "QvMain.h"
#include <ZKFramework/AppServer/HostWindow.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Jobs/LambdaJob.h>

#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace ZK::Platform;

// The job manager's threads must not outlive the test program.
class JobSystemCleanup : public ::testing::Environment {
public:
    // Runs once after every test has finished, so the tests can share the job manager.
    void TearDown() override { ZK::JobManager::destroyInstance(); }
};
::testing::Environment* const jobSystemCleanup = ::testing::AddGlobalTestEnvironment(new JobSystemCleanup);

size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    // The search resumes one character past each hit, so overlapping matches are counted: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST(HostServer, StartingTwiceCreatesTheServerOnce) {
    ZK::Test::TempDir content;
    // No web ports and no pipe, so this run opens nothing; the content root is a fresh temporary
    // folder.
    std::vector<std::string> arguments = {"quorvane-server", "--no-http", "--no-ws",
                                          "--no-pipe",       "--content", content.path()};
    std::vector<char*> argv;
    // data() on non-const strings gives writable char* that stay valid while arguments lives.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    QvMain::_s_app_context context = {};
    ASSERT_TRUE(QvMain::getSharedInstance().init(static_cast<int>(argv.size()), argv.data(), &context));

    ::testing::internal::CaptureStdout();
    {
        HostServer host;
        EXPECT_EQ(nullptr, host.getServer());
        host.start();
        QvServer* server = host.getServer();
        ASSERT_NE(nullptr, server);
        host.start();
        EXPECT_EQ(server, host.getServer());
        EXPECT_EQ("Quorvane Server", server->getDisplayName());
        // Compared with the canonical path, so a temporary folder reached through a symlink still
        // matches.
        EXPECT_EQ(boost::filesystem::canonical(content.path()).string(), server->getContentRoot());
        host.stop();
    }
    const std::string output = ::testing::internal::GetCapturedStdout();
    // A count of exactly one proves that the second start() neither created nor initialised a
    // second server.
    EXPECT_EQ(1u, count(output, "] AppSvr: Initializing application server\n")) << output;
    EXPECT_EQ(1u, count(output, "] AppSvr: Application server started w/o web ports\n")) << output;
    // Deleting the server stops it.
    EXPECT_EQ(1u, count(output, "] AppSvr: Stopping services\n")) << output;
}

TEST(HostWindow, TimerTicksUntilClosingTheWindowEndsTheLoop) {
    ZK::HostWindow hidden("QvSvrCls", true); // as for a host with periodic work
    ASSERT_TRUE(IsWindow(hidden.handle()));
    // Registering the same message name returns the same id, so this checks which message the
    // window uses to wake for UI jobs.
    EXPECT_EQ(RegisterWindowMessage("COM_VANTREL_JOB_UI"), hidden.uiMessage());
    EXPECT_EQ(&hidden, GetWindowUserData(hidden.handle()));
    EXPECT_EQ(hidden.handle(), QvMain::getJobManager().getUIWindow());

    MSG message;
    // The window was made with periodic work on, so its first message is a timer tick, which the
    // window handles and answers with 0.
    ASSERT_TRUE(GetMessage(message));
    EXPECT_EQ(WM_TIMER, message.message);
    EXPECT_EQ(0, DispatchMessage(message));

    ASSERT_TRUE(PostMessage(hidden.handle(), WM_CLOSE, 0, 0));
    int afterEach = 0;
    // WM_CLOSE destroys the window and ends the loop with status 0. The callback runs after each
    // dispatched message, so it has run at least once.
    EXPECT_EQ(0, ZK::HostWindow::runMessageLoop([&] { ++afterEach; }));
    EXPECT_FALSE(IsWindow(hidden.handle()));
    EXPECT_GE(afterEach, 1);
}

TEST(HostWindow, AQuitMessageEndsTheLoopWithItsStatus) {
    ZK::HostWindow hidden;
    PostQuitMessage(7);
    EXPECT_EQ(7, ZK::HostWindow::runMessageLoop());
    // The quit message ended the first loop without destroying the window, so a close is still
    // needed to end the second loop.
    PostMessage(hidden.handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(0, ZK::HostWindow::runMessageLoop());
}

TEST(HostWindow, UIJobsSubmittedFromAWorkerRunOnTheLoopThread) {
    ZK::HostWindow hidden("QvSvrCls");
    ZK::JobManager& manager = QvMain::getJobManager();
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn;
    // Only the last job posts WM_CLOSE, so the loop at the end stops after both jobs have run.
    auto uiJob = [&](bool last) {
        return RefPtr<ZK::Job>(new ZK::_LambdaJob([&, last] {
            ranOn.push_back(std::this_thread::get_id());
            if (last)
                PostMessage(hidden.handle(), WM_CLOSE, 0, 0);
            return ZK::JobResult::Success;
        }));
    };
    std::thread worker([&] {
        EXPECT_TRUE(manager.submit(uiJob(false), "pool.ui"));
        EXPECT_TRUE(manager.submit(uiJob(true), "pool.ui"));
    });
    // Joining first means both jobs are queued before this thread pumps any message.
    worker.join();

    // Each wake-up message runs exactly one job.
    MSG message;
    // Skips the timer and other messages until the first UI wake-up arrives.
    do
        ASSERT_TRUE(GetMessage(message));
    while (message.message != hidden.uiMessage());
    EXPECT_EQ(0, DispatchMessage(message));
    EXPECT_EQ(1u, ranOn.size());

    ZK::HostWindow::runMessageLoop();
    // Both jobs record this thread's id, so neither ran on the worker or on a pool thread.
    EXPECT_EQ((std::vector<std::thread::id>{loopThread, loopThread}), ranOn);
}

} // namespace
