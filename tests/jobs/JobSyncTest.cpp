#include "support/JobTestSupport.h"

#include "support/AssertRecorder.h"
#include <ZKFramework/Jobs/JobSync.h>
#include <ZKFramework/Jobs/detail/FinishStage.h>
#include <ZKFramework/Jobs/detail/ManagerAccess.h>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using ZK::JobResult;
using ZK::JobSync;
using ZK::Test::AssertRecorder;
using ZK::Test::Gate;
using ZK::Test::makeJob;
using ZK::Test::RecordingJob;

// A job body that says it started, then runs until its job is aborted.
RecordingJob::Body untilAborted(Gate& started) {
    return [&started](RecordingJob& self) {
        started.open();
        while (!self.isAborted())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return JobResult::Success;
    };
}

class JobSyncTest : public ZK::Test::JobSystemTest {};

// Its first finish step submits it again through the same JobSync; its
// second run waits for release.
class ResubmittingJob : public ZK::Job {
public:
    ResubmittingJob(JobSync& sync, const RefPtr<ZK::Job>& self, Gate& secondRun, Gate& release)
        : _sync(sync), _self(self), _secondRun(secondRun), _release(release) {}
    const char* getName() const override { return "resubmitting"; }
    JobResult run() override {
        if (++runs == 2) {
            _secondRun.open();
            _release.wait();
        }
        return JobResult::Success;
    }
    void onFinished(JobResult) override {
        if (runs == 1)
            _sync.submit(_self, 0);
    }
    std::atomic<int> runs{0};

private:
    JobSync& _sync;
    const RefPtr<ZK::Job>& _self;
    Gate& _secondRun;
    Gate& _release;
};

TEST_F(JobSyncTest, WaitWithAbortAllAbortsJobsThatHaveNotStarted) {
    JobSync sync;
    Gate started;
    // Holds the strand until the wait aborts it.
    RefPtr<RecordingJob> blocker = makeJob("blocker", untilAborted(started));
    ASSERT_TRUE(sync.submit(blocker, "pool.default", "held", 0));
    std::vector<RefPtr<RecordingJob>> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(makeJob("queued"));
        ASSERT_TRUE(sync.submit(queued.back(), "pool.default", "held", 0));
    }
    ASSERT_TRUE(started.wait());
    sync.wait(true, 0);
    EXPECT_EQ(sync.trackedCount(), 0u);
    for (const RefPtr<RecordingJob>& job : queued) {
        EXPECT_EQ(job->runs, 0);
        EXPECT_EQ(job->aborts, 1);
        EXPECT_EQ(job->finishedWith, JobResult::Aborted);
    }
    EXPECT_EQ(blocker->runs, 1);
}

TEST_F(JobSyncTest, WaitReturnsAtOnceWithoutJobsAndAtTheLimitWithUnfinishedOnes) {
    JobSync sync;
    sync.wait(false, 0);
    Gate release;
    RefPtr<RecordingJob> slow = makeJob("slow", [&](RecordingJob&) {
        release.wait();
        return JobResult::Success;
    });
    ASSERT_TRUE(sync.submit(slow, 0));
    sync.wait(false, 30);
    EXPECT_EQ(sync.trackedCount(), 1u);
    EXPECT_TRUE(sync.contains(slow.get()));
    release.open();
    sync.wait(false, 0);
    EXPECT_FALSE(sync.contains(slow.get()));
}

TEST_F(JobSyncTest, TracksAdoptedChildrenUntilTheyFinish) {
    JobSync sync;
    RefPtr<RecordingJob> parent = makeJob("parent"), child = makeJob("child");
    sync.addChild(parent, child, "pool.priority", 0);
    EXPECT_TRUE(sync.contains(child.get()));
    EXPECT_EQ(child->getPoolName(), "pool.priority");
    ASSERT_TRUE(sync.submit(parent, 0));
    sync.wait(false, 0);
    EXPECT_EQ(child->runs, 1);
}

// The finish step removes a job from every JobSync that tracks it, also when
// it is tracked again after an earlier finish. Waits are bounded so a job left
// tracked fails the test instead of hanging it.
TEST_F(JobSyncTest, FinishedJobLeavesEveryJobSyncThatTracksIt) {
    JobSync first, second;
    RefPtr<RecordingJob> left = makeJob("left"), right = makeJob("right"), shared = makeJob("shared");
    first.addChild(left, shared, 0);
    second.addChild(right, shared, 0);
    ASSERT_TRUE(manager->submit(left, 0));
    ASSERT_TRUE(manager->submit(right, 0));
    first.wait(false, 10000);
    second.wait(false, 10000);
    EXPECT_EQ(first.trackedCount(), 0u);
    EXPECT_EQ(second.trackedCount(), 0u);
    EXPECT_EQ(shared->runs, 1);

    ASSERT_TRUE(second.submit(shared, 0));
    second.wait(false, 10000);
    EXPECT_EQ(second.trackedCount(), 0u);
    EXPECT_EQ(shared->runs, 2);
}

TEST_F(JobSyncTest, EntriesLeaveInAnyOrderAndAJobInTwoJobSyncsIsCountedOnceInEach) {
    JobSync first, second;
    std::vector<RefPtr<RecordingJob>> jobs;
    for (int i = 0; i < 6; ++i) {
        jobs.push_back(makeJob("tracked"));
        // Without a parent the job is only tracked.
        first.addChild(RefPtr<RecordingJob>(), jobs.back(), i % 2 ? "pool.odd" : "pool.default", 0);
    }
    second.addChild(RefPtr<RecordingJob>(), jobs[1]);
    second.addChild(RefPtr<RecordingJob>(), jobs[4]);
    second.addChild(RefPtr<RecordingJob>(), jobs[4]); // tracked again: still one entry
    EXPECT_EQ(second.trackedCount(), 2u);

    EXPECT_TRUE(first.untrack(jobs[4].get()));
    EXPECT_FALSE(first.untrack(jobs[4].get()));
    EXPECT_TRUE(second.contains(jobs[4].get()));
    first.forgetPool("pool.odd"); // jobs 1, 3 and 5
    EXPECT_TRUE(first.untrack(jobs[0].get()));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(first.contains(jobs[i].get()), i == 2) << i;
    EXPECT_EQ(first.trackedCount(), 1u);

    // Job 4 left the first JobSync; tracking it again in the second must not
    // make a second entry there.
    second.addChild(RefPtr<RecordingJob>(), jobs[4]);
    EXPECT_EQ(second.trackedCount(), 2u);
    EXPECT_TRUE(second.untrack(jobs[4].get()));
    EXPECT_TRUE(second.untrack(jobs[1].get()));
    EXPECT_EQ(second.trackedCount(), 0u);
    EXPECT_TRUE(first.untrack(jobs[2].get()));
    EXPECT_EQ(first.trackedCount(), 0u);
    for (const RefPtr<RecordingJob>& job : jobs)
        EXPECT_EQ(job.useCount(), 1); // neither JobSync holds a job any more

    // A job tracked for the default pool (kept without names) is forgotten
    // with that pool only.
    RefPtr<RecordingJob> plain = makeJob("plain");
    first.addChild(RefPtr<RecordingJob>(), plain);
    first.forgetPool("pool.odd");
    EXPECT_TRUE(first.contains(plain.get()));
    first.forgetPool("pool.default");
    EXPECT_FALSE(first.contains(plain.get()));
}

TEST_F(JobSyncTest, AWaitOnAFinishingThreadSeesTheJobsItFinishedLeave) {
    JobSync sync;
    RefPtr<RecordingJob> job = makeJob("finished here");
    // A pool without threads accepts the job and never runs it: this thread
    // plays the service thread, which lets finished jobs leave their
    // JobSyncs in batches.
    manager->createPool("pool.idle", 0);
    ASSERT_TRUE(sync.submit(job, "pool.idle", 0));
    ZK::detail::FinishStage::LeavingBatch batch(ZK::detail::ManagerAccess::finishStage(*manager));
    ZK::detail::ManagerAccess::finishJob(*manager, job, JobResult::Success);
    EXPECT_EQ(sync.trackedCount(), 1u);
    sync.wait(false, 2000);
    EXPECT_EQ(sync.trackedCount(), 0u);
}

TEST_F(JobSyncTest, AJobSubmittedAgainFromItsOwnFinishStepIsWaitedForAgain) {
    JobSync sync;
    Gate secondRun, release;
    RefPtr<ZK::Job> job;
    job = RefPtr<ZK::Job>(new ResubmittingJob(sync, job, secondRun, release));
    ASSERT_TRUE(sync.submit(job, 0));
    ASSERT_TRUE(secondRun.wait());
    // The first run's finish step is over; the second run still holds the job.
    sync.wait(false, 300);
    EXPECT_EQ(sync.trackedCount(), 1u);
    release.open();
    sync.wait(false, 0);
    EXPECT_EQ(sync.trackedCount(), 0u);
    EXPECT_EQ(static_cast<ResubmittingJob&>(*job).runs, 2);
}

// Waiters on other threads sleep until the finish step empties the JobSync,
// however many wait at once; each must wake long before its time limit.
TEST_F(JobSyncTest, EveryWaiterWakesWhenTheLastJobFinishes) {
    using Clock = std::chrono::steady_clock;
    JobSync sync;
    Gate started, release;
    RefPtr<RecordingJob> first = makeJob("first", [&](RecordingJob&) {
        started.open();
        release.wait();
        return JobResult::Success;
    });
    RefPtr<RecordingJob> second = makeJob("second");
    ASSERT_TRUE(sync.submit(first, "pool.default", "lane", 0));
    ASSERT_TRUE(sync.submit(second, "pool.default", "lane", 0));
    ASSERT_TRUE(started.wait());
    constexpr int kWaiters = 3;
    std::atomic<int> returned{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            sync.wait(false, 60000);
            ++returned;
        });
    sync.wait(false, 100); // a time limit still ends a wait
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(sync.trackedCount(), 2u);
    const Clock::time_point released = Clock::now();
    release.open();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_LT(Clock::now() - released, std::chrono::seconds(30));
    EXPECT_EQ(returned, kWaiters);
    EXPECT_EQ(sync.trackedCount(), 0u);
    EXPECT_EQ(second->runs, 1);
}

TEST_F(JobSyncTest, RefusedJobIsNotTracked) {
    JobSync sync;
    RefPtr<RecordingJob> job = makeJob("nowhere");
    EXPECT_FALSE(sync.submit(job, "pool.none", 0));
    EXPECT_FALSE(sync.contains(job.get()));
    sync.close();
    EXPECT_FALSE(sync.submit(makeJob("closed"), 0));
}

TEST_F(JobSyncTest, WaitingOnTheStrandOfATrackedJobIsReportedAndReturns) {
    AssertRecorder recorder;
    RefPtr<RecordingJob> inner = makeJob("inner");
    RefPtr<RecordingJob> outer = makeJob("outer", [&](RecordingJob&) {
        JobSync sync;
        sync.submit(inner, "pool.default", "lane", 0);
        sync.wait(false, 0); // would never end: inner needs this strand
        return JobResult::Success;
    });
    ASSERT_TRUE(manager->submit(outer, "pool.default", "lane", 0));
    ASSERT_TRUE(outer->waitFinished());
    ASSERT_TRUE(inner->waitFinished());
    EXPECT_TRUE(logContains("[ERR] Job: JobSync on strand lane waiting for Job inner on same strand."));
    const std::vector<std::string> conditions = recorder.conditions();
    ASSERT_FALSE(conditions.empty());
    EXPECT_EQ(conditions[0], "!JobManager::getInstance().isJobTargetStrand(iter->second, currentStrandName)");
    EXPECT_EQ(inner->runs, 1);
}

TEST_F(JobSyncTest, DestructorAbortsAndWaitsForTrackedJobs) {
    Gate started;
    RefPtr<RecordingJob> holder = makeJob("holder", untilAborted(started));
    RefPtr<RecordingJob> pending = makeJob("pending");
    {
        JobSync sync;
        ASSERT_TRUE(sync.submit(holder, "pool.default", "one", 0));
        ASSERT_TRUE(sync.submit(pending, "pool.default", "one", 0));
        ASSERT_TRUE(started.wait());
    }
    EXPECT_EQ(holder->finishes, 1);
    EXPECT_EQ(pending->finishes, 1);
    EXPECT_EQ(pending->runs, 0);
    EXPECT_EQ(pending->finishedWith, JobResult::Aborted);
}

TEST_F(JobSyncTest, ShutdownForgetsJobsOfDiscardedPoolsAndClosesEverySync) {
    JobSync sync;
    manager->createPool("pool.idle", 0);
    RefPtr<RecordingJob> never = makeJob("never");
    ASSERT_TRUE(sync.submit(never, "pool.idle", 0));
    manager->shutdown();
    EXPECT_EQ(sync.trackedCount(), 0u);
    sync.wait(false, 0);
    EXPECT_FALSE(sync.submit(makeJob("late"), 0));
}

} // namespace
