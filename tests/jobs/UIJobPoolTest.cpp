#include "support/JobTestSupport.h"

#include "support/AssertRecorder.h"
#include <ZKFramework/Jobs/LambdaJob.h>
#include <ZKFramework/Jobs/detail/UIJobPool.h>
#include <ZKFramework/Platform/MessageWindow.h>

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace Platform = ZK::Platform;
using ZK::JobManager;
using ZK::JobResult;
using ZK::Test::RecordingJob;

// The shell's part: the hidden window runs one UI job per wake-up message.
Platform::LRESULT windowProc(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                             Platform::LPARAM lParam) {
    if (message == ZK::detail::UIJobPool::wakeUpMessage()) {
        // A UI job may have destroyed the manager; nothing is left to run then.
        if (JobManager* jobs = JobManager::peekInstance())
            jobs->processUIJob();
        return 0;
    }
    if (message == Platform::WM_TIMER && !JobManager::peekInstance()) {
        Platform::PostQuitMessage(0);
        return 0;
    }
    return Platform::DefWindowProc(window, message, wParam, lParam);
}

class UIJobPoolTest : public ZK::Test::JobSystemTest {
protected:
    void SetUp() override {
        JobSystemTest::SetUp();
        ASSERT_TRUE(Platform::RegisterClass("JobsTestWindow", &windowProc));
        window = Platform::CreateWindow("JobsTestWindow", "", nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        Platform::DestroyWindow(window);
        JobSystemTest::TearDown();
    }

    // The message loop of the shell, until WM_QUIT.
    void runMessageLoop() {
        Platform::MSG message;
        while (Platform::GetMessage(message))
            Platform::DispatchMessage(message);
    }

    Platform::HWND window = nullptr;
};

TEST_F(UIJobPoolTest, UIJobPostedFromAWorkerRunsOnTheMainThreadInTheMessageLoop) {
    manager->setUIWindow(window);
    EXPECT_EQ(manager->getUIWindow(), window);
    EXPECT_TRUE(manager->isUIThread());

    struct Seen {
        std::atomic<bool> workerIsUIThread{true};
        std::atomic<std::thread::id> uiJobThread{};
        std::atomic<bool> uiJobIsUIThread{false};
        std::string uiPoolName = "unset";
    };
    auto seen = std::make_shared<Seen>();
    RefPtr<RecordingJob> worker = RefPtr<RecordingJob>(new RecordingJob("worker", [seen](RecordingJob&) {
        JobManager& jobs = JobManager::getInstance();
        seen->workerIsUIThread = jobs.isUIThread();
        RefPtr<ZK::_LambdaJob> uiJob(new ZK::_LambdaJob([seen] {
            JobManager& jobs = JobManager::getInstance();
            seen->uiJobThread = std::this_thread::get_id();
            seen->uiJobIsUIThread = jobs.isUIThread();
            seen->uiPoolName = jobs.getCurrentPoolName();
            Platform::PostQuitMessage(0);
            return JobResult::Success;
        }));
        return jobs.submit(uiJob, "pool.ui", 0) ? JobResult::Success : JobResult::Failed;
    }));
    ASSERT_TRUE(manager->submit(worker, 0));
    runMessageLoop();

    ASSERT_TRUE(worker->waitFinished());
    EXPECT_EQ(worker->getResult(), JobResult::Success);
    EXPECT_FALSE(seen->workerIsUIThread);
    EXPECT_EQ(seen->uiJobThread.load(), std::this_thread::get_id());
    EXPECT_TRUE(seen->uiJobIsUIThread);
    EXPECT_EQ(seen->uiPoolName, ""); // the UI thread belongs to no pool
}

TEST_F(UIJobPoolTest, UIJobsRunInPostingOrderOnePerMessage) {
    manager->setUIWindow(window);
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        RefPtr<ZK::_LambdaJob> job(new ZK::_LambdaJob([&order, i] {
            order.push_back(i);
            if (i == 2)
                Platform::PostQuitMessage(0);
            return JobResult::Success;
        }));
        ASSERT_TRUE(manager->submit(job, "pool.ui", "strand.ui", 0));
    }
    runMessageLoop();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(UIJobPoolTest, ADelayIsIgnoredWithAnAssertion) {
    ZK::Test::AssertRecorder recorder;
    manager->setUIWindow(window);
    RefPtr<ZK::_LambdaJob> job(new ZK::_LambdaJob([] {
        Platform::PostQuitMessage(0);
        return JobResult::Success;
    }));
    ASSERT_TRUE(manager->submit(job, "pool.ui", 5000));
    runMessageLoop();
    EXPECT_EQ(job->getResult(), JobResult::Success);
    EXPECT_EQ(recorder.conditions(), std::vector<std::string>{"delayMS == 0"});
}

TEST_F(UIJobPoolTest, AUIJobCanShutTheManagerDownAsynchronously) {
    // The shutdown thread reaches the UI pool while the UI thread is still
    // inside the job's queue: the queue must outlive that visit.
    manager->setUIWindow(window);
    RefPtr<ZK::_LambdaJob> job(new ZK::_LambdaJob([this] {
        JobManager::shutdownAndDestroyAsync();
        EXPECT_TRUE(waitForLog("[INF] Job: JobManager shutting down all pools..."));
        // Gives a shutdown that does not wait for this job time to go on.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return JobResult::Success;
    }));
    ASSERT_TRUE(manager->submit(job, "pool.ui", 0));
    ASSERT_TRUE(Platform::SetTimer(window, 1, 10)); // the loop ends once the manager is gone
    runMessageLoop();
    Platform::KillTimer(window, 1);
    EXPECT_EQ(JobManager::peekInstance(), nullptr);
    EXPECT_EQ(job->getResult(), JobResult::Success);
}

TEST_F(UIJobPoolTest, WithoutAWindowUIJobsWaitAndShutdownDiscardsThem) {
    // No UI thread recorded yet: every thread counts as the UI thread.
    bool otherIsUIThread = false;
    std::thread other([&] { otherIsUIThread = manager->isUIThread(); });
    other.join();
    EXPECT_TRUE(otherIsUIThread);
    RefPtr<RecordingJob> job(new RecordingJob("waiting"));
    ASSERT_TRUE(manager->submit(job, "pool.ui", 0));
    manager->shutdown();
    EXPECT_EQ(job->runs, 0);
    EXPECT_EQ(job->finishes, 0);
    manager->processUIJob(); // no UI pool any more: nothing happens
}

} // namespace
