/*
 * Tests how a blocking job runs through the job manager on a blocking work pool, and which of its
 * callbacks fire for each way it can end. RecordingJob blocks inside run until the test releases
 * it and records every give-up, refusal and finish under one mutex, so each test can hold a worker
 * busy for as long as it needs. Tests wait on that recorded state through waitFor instead of
 * sleeping. Each pool has a single worker, which makes queueing, cancelling and replacement
 * behaviour predictable.
 */
#include <ZKFramework/Blocking/BlockingJob.h>
#include <ZKFramework/Blocking/BlockingWorkPool.h>
#include <ZKFramework/Jobs/JobManager.h>

#include <gtest/gtest.h>

#include "support/JobTestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A job that waits for its release and records every callback.
class RecordingJob : public ZK::BlockingJob {
public:
    // The value given here is only returned by deadline(), so each test picks the job's own
    // deadline.
    explicit RecordingJob(std::chrono::milliseconds deadline = std::chrono::milliseconds(-1))
        : _deadline(deadline) {}

    const char* getName() const override { return "RecordingJob"; }
    std::chrono::milliseconds deadline() const override { return _deadline; }
    // It marks itself running and notifies before blocking, so a test can tell that the worker has
    // picked the job up. It then stays blocked until release() sets released, which leaves the
    // test in charge of when run returns.
    ZK::JobResult run() override {
        std::unique_lock<std::mutex> held(lock);
        running = true;
        changed.notify_all();
        changed.wait(held, [this] { return released; });
        ran = true;
        return ZK::JobResult::Success;
    }
    // Give-ups are appended rather than overwritten, so a test can check that exactly one was
    // reported and for which reason.
    void onGivenUp(const ZK::BlockingWorkPool::GiveUp& why) override {
        std::lock_guard<std::mutex> held(lock);
        givenUp.push_back(why.reason);
        changed.notify_all();
    }
    void onRefused(ZK::BlockingWorkPool::Refusal why) override {
        std::lock_guard<std::mutex> held(lock);
        refused = why;
        changed.notify_all();
    }
    void onFinished(ZK::JobResult reason) override {
        std::lock_guard<std::mutex> held(lock);
        finished.push_back(reason);
        changed.notify_all();
    }
    // The predicate sees the job under its lock. The call returns false after 10 seconds instead
    // of hanging, so a missing callback fails the assertion.
    template <typename Predicate> bool waitFor(Predicate predicate) {
        std::unique_lock<std::mutex> held(lock);
        return changed.wait_for(held, 10s, [&] { return predicate(*this); });
    }
    void release() {
        std::lock_guard<std::mutex> held(lock);
        released = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool running = false, released = false, ran = false;
    std::vector<ZK::BlockingWorkPool::GiveUp::Reason> givenUp;
    std::vector<ZK::JobResult> finished;
    ZK::BlockingWorkPool::Refusal refused = ZK::BlockingWorkPool::Refusal::None;

private:
    std::chrono::milliseconds _deadline;
};

// Each test with a fresh job manager.
class BlockingJobs : public ZK::Test::JobSystemTest {};

// A single thread makes a second job queue behind the first; the short stop and replace times keep
// the tests quick.
ZK::BlockingWorkLimits oneWorker(std::chrono::milliseconds deadline) {
    ZK::BlockingWorkLimits limits;
    limits.threads = 1;
    limits.deadline = deadline;
    limits.stopGrace = 200ms;
    limits.replaceAfter = 100ms;
    return limits;
}

TEST_F(BlockingJobs, RunsOnThePoolAndHasItsFinishStep) {
    ZK::BlockingWorkPool pool("jobtest", oneWorker(0ms));
    RefPtr<RecordingJob> job(new RecordingJob);
    ASSERT_TRUE((*manager).submit(job, pool.jobPool()));
    // Until run has started, the job could still be in the queue; the thread count is read only
    // once the worker holds it.
    ASSERT_TRUE(job->waitFor([](RecordingJob& j) { return j.running; }));
    EXPECT_EQ(1u, pool.threads());
    job->release();
    ASSERT_TRUE(job->waitFor([](RecordingJob& j) { return !j.finished.empty(); }));
    EXPECT_TRUE(job->ran);
    EXPECT_EQ(ZK::JobResult::Success, job->finished[0]);
    EXPECT_TRUE(job->givenUp.empty());
}

// The holder occupies the pool's only worker, so the second job is still queued when it is
// cancelled.
TEST_F(BlockingJobs, CancelledWhileQueuedItNeverRunsAndFinishesAborted) {
    ZK::BlockingWorkPool pool("jobtest", oneWorker(0ms));
    RefPtr<RecordingJob> holder(new RecordingJob), queued(new RecordingJob);
    ASSERT_TRUE(manager->submit(holder, pool.jobPool()));
    ASSERT_TRUE(holder->waitFor([](RecordingJob& j) { return j.running; }));
    ASSERT_TRUE(manager->submit(queued, pool.jobPool()));
    queued->cancel();
    ASSERT_TRUE(queued->waitFor([](RecordingJob& j) { return !j.finished.empty(); }));
    EXPECT_EQ(ZK::JobResult::Aborted, queued->finished[0]);
    EXPECT_EQ(std::vector<ZK::BlockingWorkPool::GiveUp::Reason>{ZK::BlockingWorkPool::GiveUp::Cancelled},
              queued->givenUp);
    // A job cancelled while queued gets Cancelled as its give-up reason and Aborted as its finish,
    // and its run is never entered.
    EXPECT_FALSE(queued->running);
    // The holder is released and awaited, so no job is left blocked inside run when the test ends.
    holder->release();
    ASSERT_TRUE(holder->waitFor([](RecordingJob& j) { return !j.finished.empty(); }));
}

// Cancelling a running job reports the give-up and aborts the job at once, but onFinished waits
// until run actually returns, as checked at 127.
TEST_F(BlockingJobs, CancelledWhileRunningItsWorkerIsReplacedAndItFinishesWhenItReturns) {
    ZK::BlockingWorkPool pool("jobtest", oneWorker(0ms));
    RefPtr<RecordingJob> held(new RecordingJob), next(new RecordingJob);
    ASSERT_TRUE(manager->submit(held, pool.jobPool()));
    ASSERT_TRUE(held->waitFor([](RecordingJob& j) { return j.running; }));
    held->cancel();
    ASSERT_TRUE(held->waitFor([](RecordingJob& j) { return !j.givenUp.empty(); }));
    EXPECT_TRUE(held->isAborted());
    // The pool's one worker is held: the next job runs on another.
    ASSERT_TRUE(manager->submit(next, pool.jobPool()));
    ASSERT_TRUE(next->waitFor([](RecordingJob& j) { return j.running; }));
    next->release();
    ASSERT_TRUE(next->waitFor([](RecordingJob& j) { return !j.finished.empty(); }));
    // The next job has already finished on a replacement worker while the cancelled one is still
    // inside run.
    EXPECT_TRUE(held->finished.empty());
    held->release();
    ASSERT_TRUE(held->waitFor([](RecordingJob& j) { return !j.finished.empty(); }));
}

// The pool deadline is 100ms and the job is never released in time, so it is given up with reason
// Late while still running.
TEST_F(BlockingJobs, LateJobsAreGivenUpOnAndRefusedOnesEndWithoutRunning) {
    ZK::BlockingWorkPool pool("jobtest", oneWorker(100ms));
    RefPtr<RecordingJob> late(new RecordingJob);
    ASSERT_TRUE(manager->submit(late, pool.jobPool()));
    ASSERT_TRUE(late->waitFor([](RecordingJob& j) { return !j.givenUp.empty(); }));
    EXPECT_EQ(ZK::BlockingWorkPool::GiveUp::Late, late->givenUp[0]);
    late->release();
    ASSERT_TRUE(late->waitFor([](RecordingJob& j) { return !j.finished.empty(); }));
    pool.stop();
    RefPtr<RecordingJob> refused(new RecordingJob);
    // The result of submit is not asserted here; the refusal is seen through onRefused and an
    // Aborted finish instead.
    manager->submit(refused, pool.jobPool());
    ASSERT_TRUE(refused->waitFor([](RecordingJob& j) { return !j.finished.empty(); }));
    EXPECT_EQ(ZK::BlockingWorkPool::Refusal::Stopped, refused->refused);
    EXPECT_EQ(ZK::JobResult::Aborted, refused->finished[0]);
    EXPECT_FALSE(refused->running);
}

// The job pool's name outlives the pool, but once the pool is destroyed the manager no longer
// accepts submissions under that name.
TEST_F(BlockingJobs, APoolThatGoesTakesItsJobPoolWithIt) {
    std::string name;
    {
        ZK::BlockingWorkPool pool("jobtest", oneWorker(0ms));
        name = pool.jobPool();
        EXPECT_EQ(name, pool.jobPool());
    }
    RefPtr<RecordingJob> job(new RecordingJob);
    EXPECT_FALSE((*manager).submit(job, name));
}

} // namespace
