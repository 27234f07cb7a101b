/*
 * Exercises the job manager through its public calls: submitting single jobs and child graphs,
 * child policies, exceptions in job steps, strands and start order, delays, synchronous and
 * asynchronous shutdown, thread names and identity, condition-variable wakeups, and the finish
 * step that runs on the service strand. Every test uses the fixture's manager and its log helpers,
 * and builds jobs with makeJob, whose RecordingJob counts runs, aborts and finishes and records
 * the finish result and thread. Tests that expect an internal assertion compare the condition text
 * an AssertRecorder collected. Several waits carry explicit time limits so that a stuck job fails
 * the test instead of hanging it.
 */
#include "support/JobTestSupport.h"

#include "support/AssertRecorder.h"
#include <ZKFramework/Jobs/JobSync.h>
#include <ZKFramework/Jobs/LambdaJob.h>
#include <ZKFramework/Jobs/detail/JobThreadIdentifier.h>
#include <ZKFramework/Platform/ThreadName.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using ZK::Job;
using ZK::JobManager;
using ZK::JobResult;
using ZK::JobSync;
using ZK::Test::AssertRecorder;
using ZK::Test::Gate;
using ZK::Test::makeJob;
using ZK::Test::RecordingJob;
using Clock = std::chrono::steady_clock;

// Adds nothing to the shared job-system fixture; the tests reach the manager and the captured log
// through its members.
class JobManagerTest : public ZK::Test::JobSystemTest {};

// Two addChild calls give the child two pending parents. The first parent's finish only lowers the
// count from 2 to 1 and must not submit the child; the second parent's finish takes it to 0 and
// releases it.
TEST_F(JobManagerTest, ChildOfTwoParentsRunsOnceAfterTheSecond) {
    RefPtr<RecordingJob> first = makeJob("first"), second = makeJob("second");
    // Starts at -1 so a child that never ran cannot be mistaken for one that saw zero runs of the
    // second parent.
    std::atomic<int> secondRunsSeenByChild{-1};
    RefPtr<RecordingJob> child = makeJob("child", [&](RecordingJob&) {
        secondRunsSeenByChild = second->runs.load();
        return JobResult::Success;
    });
    first->addChild(child, 0);
    second->addChild(child, 0);

    ASSERT_TRUE(manager->submit(first, 0));
    ASSERT_TRUE(first->waitFinished());
    // First parent finished: the count went from 2 to 1, and the child is neither submitted nor
    // run.
    EXPECT_EQ(child->getPendingParents(), 1);
    EXPECT_FALSE(child->isSubmitted());
    EXPECT_EQ(child->runs, 0);

    ASSERT_TRUE(manager->submit(second, 0));
    ASSERT_TRUE(child->waitFinished());
    EXPECT_EQ(child->runs, 1);
    // The child read 1 from second->runs, so it started only after the second parent's run had
    // completed.
    EXPECT_EQ(secondRunsSeenByChild, 1);
    EXPECT_EQ(child->getPendingParents(), 0);
}

// appendJob hangs tail below every leaf of root, here a and b, so tail waits for both and runs
// once.
TEST_F(JobManagerTest, AppendedJobRunsOnceAfterBothLeaves) {
    RefPtr<RecordingJob> root = makeJob("root"), a = makeJob("a"), b = makeJob("b");
    root->addChild(a, 0);
    root->addChild(b, 0);
    std::atomic<int> leavesDone{0};
    RefPtr<RecordingJob> tail = makeJob("tail", [&](RecordingJob&) {
        // Records how many leaf runs had happened when tail started; 1 + 1 = 2 shows it waited for
        // both.
        leavesDone = a->runs + b->runs;
        return JobResult::Success;
    });
    root->appendJob(tail, 0);
    ASSERT_EQ(tail->getPendingParents(), 2);
    ASSERT_TRUE(manager->submit(root, 0));
    ASSERT_TRUE(tail->waitFinished());
    EXPECT_EQ(tail->runs, 1);
    EXPECT_EQ(leavesDone, 2);
}

// Each row gives the parent's run result, whether it is aborted before submission, its two
// child-policy flags and whether the child should run. For example "aborted, submit": the parent
// never runs, but submitOnAbort releases the child, which runs with Success; in "failed, cancel"
// the child is aborted and finishes with Aborted.
TEST_F(JobManagerTest, ChildPoliciesDecideWhetherChildrenRunOrAbort) {
    const struct {
        const char* name;
        JobResult parentOutcome;
        bool abortBeforeSubmit;
        bool submitOnAbort;
        bool submitOnFailure;
        bool childRuns;
    } cases[] = {
        {"failed, cancel", JobResult::Failed, false, false, false, false},
        {"failed, submit", JobResult::Failed, false, false, true, true},
        {"aborted, cancel", JobResult::Success, true, false, false, false},
        {"aborted, submit", JobResult::Success, true, true, false, true},
        {"success", JobResult::Success, false, false, false, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const JobResult outcome = entry.parentOutcome;
        RefPtr<RecordingJob> parent = makeJob("parent", [outcome](RecordingJob&) { return outcome; });
        RefPtr<RecordingJob> child = makeJob("child"), grandchild = makeJob("grandchild");
        parent->setChildPolicy(entry.submitOnAbort, entry.submitOnFailure);
        parent->addChild(child, 0);
        child->addChild(grandchild, 0);
        // An abort before submission means the parent's run body is skipped, which is why
        // parent->runs is 0 for these rows.
        if (entry.abortBeforeSubmit)
            parent->abort();
        ASSERT_TRUE(manager->submit(parent, 0));
        // Waiting on the grandchild covers both outcomes, since it finishes either by running or
        // through the abort handed down from the child.
        ASSERT_TRUE(grandchild->waitFinished());
        EXPECT_EQ(parent->runs, entry.abortBeforeSubmit ? 0 : 1);
        EXPECT_EQ(child->runs, entry.childRuns ? 1 : 0);
        EXPECT_EQ(child->aborts, entry.childRuns ? 0 : 1);
        EXPECT_EQ(child->finishedWith, entry.childRuns ? JobResult::Success : JobResult::Aborted);
        // An aborted child passes the abort on to its own children.
        EXPECT_EQ(grandchild->runs, entry.childRuns ? 1 : 0);
        // The finish step resets the abort state, so the job can run again.
        EXPECT_FALSE(child->isAborted());
        EXPECT_FALSE(child->isSubmitted());
    }
}

// ThrowingJob throws from the step chosen by _where: 0 in run, 1 in onSuccess, 2 in onFinished. An
// exception in run or onSuccess turns the result into Failed and keeps the child from running; one
// in onFinished leaves Success, and the child still runs. Each case writes its own log line.
TEST_F(JobManagerTest, ExceptionsAreLoggedAndCountAsFailed) {
    struct ThrowingJob : RecordingJob {
        ThrowingJob(const std::string& name, int where) : RecordingJob(name), _where(where) {}
        JobResult run() override {
            // The base run is called first so the run is counted before the throw.
            RecordingJob::run();
            if (_where == 0)
                throw std::runtime_error("broken run");
            return JobResult::Success;
        }
        void onSuccess() override {
            if (_where == 1)
                throw std::runtime_error("broken end");
        }
        void onFinished(JobResult reason) override {
            // The base onFinished is called first so finishedWith holds the result before the
            // throw.
            RecordingJob::onFinished(reason);
            if (_where == 2)
                throw std::runtime_error("broken finish");
        }
        int _where;
    };
    const struct {
        const char* name;
        int where;
        JobResult result;
        const char* line;
    } cases[] = {
        {"thrower", 0, JobResult::Failed,
         "[INF] Job: JobManager aborted job thrower with exception broken run"},
        {"ender", 1, JobResult::Failed, "[INF] Job: JobManager job ender had exception on end: broken end"},
        {"finisher", 2, JobResult::Success,
         "[INF] Job: JobManager job finisher had exception on post-processing: broken finish"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        RefPtr<ThrowingJob> job(new ThrowingJob(entry.name, entry.where));
        RefPtr<RecordingJob> child = makeJob("child");
        job->addChild(child, 0);
        // A JobSync tracks the job so wait(false, 0) returns once it has finished; a zero limit
        // waits without a time bound.
        JobSync sync;
        sync.submit(job, 0);
        sync.wait(false, 0);
        EXPECT_EQ(job->getResult(), entry.result);
        EXPECT_EQ(job->finishedWith, entry.result);
        EXPECT_TRUE(logContains(entry.line));
        EXPECT_TRUE(child->waitFinished());
        // Only the finisher case ends in Success, so only there is the child released and run.
        EXPECT_EQ(child->runs, entry.result == JobResult::Success ? 1 : 0);
    }
    // A lambda job without a callable fails the same way.
    RefPtr<ZK::_LambdaJob> empty(new ZK::_LambdaJob(nullptr));
    JobSync sync;
    sync.submit(empty, 0);
    sync.wait(false, 0);
    // Calling the empty callable throws std::bad_function_call, which the manager handles like any
    // other exception from run.
    EXPECT_EQ(empty->getResult(), JobResult::Failed);
}

// Two threads each submit 100 jobs to the strand "serial". Each body counts how many bodies are
// active at once and yields to widen the window for an overlap; a maximum of 1 shows the strand
// ran them strictly one at a time.
TEST_F(JobManagerTest, StrandJobsFromTwoThreadsNeverOverlap) {
    std::atomic<int> active{0}, maxActive{0}, wrongIdentity{0};
    JobSync sync;
    auto body = [&](RecordingJob&) {
        const int now = ++active;
        if (now > maxActive)
            maxActive = now;
        // Also checks that the running worker reports the pool and strand the job was submitted
        // to.
        if (!manager->isCurrentPoolAndStrand("pool.default", "serial"))
            ++wrongIdentity;
        std::this_thread::yield();
        --active;
        return JobResult::Success;
    };
    auto submitMany = [&] {
        for (int i = 0; i < 100; ++i)
            sync.submit(makeJob("serial", body), "pool.default", "serial", 0);
    };
    std::thread other(submitMany);
    submitMany();
    other.join();
    sync.wait(false, 0);
    EXPECT_EQ(maxActive, 1);
    EXPECT_EQ(wrongIdentity, 0);
}

// The jobs are tried twice: on a one-worker pool without a strand, and on a strand of the
// multi-worker default pool. Each body appends its index under a mutex, and a sorted list of all
// 300 indices shows the jobs started in submission order.
TEST_F(JobManagerTest, JobsStartInSubmissionOrderOnOneWorkerAndOnAStrand) {
    manager->createPool("pool.single", 1);
    const std::pair<const char*, const char*> targets[] = {{"pool.single", "strand.none"},
                                                           {"pool.default", "ordered"}};
    for (const auto& [pool, strand] : targets) {
        std::mutex lock;
        std::vector<int> order;
        JobSync sync;
        for (int i = 0; i < 300; ++i)
            sync.submit(makeJob("ordered",
                                [&, i](RecordingJob&) {
                                    std::lock_guard<std::mutex> guard(lock);
                                    order.push_back(i);
                                    return JobResult::Success;
                                }),
                        pool, strand, 0);
        sync.wait(false, 0);
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_EQ(order.size(), 300u) << pool;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << pool;
    }
}

TEST_F(JobManagerTest, DelayedJobDoesNotStartEarly) {
    // Atomic because the worker writes the start time and the test thread reads it.
    std::atomic<Clock::time_point> started{};
    RefPtr<RecordingJob> job = makeJob("late", [&](RecordingJob&) {
        started = Clock::now();
        return JobResult::Success;
    });
    // The time is taken before submit, so the measured gap also includes the submit call itself.
    const Clock::time_point submitted = Clock::now();
    ASSERT_TRUE(manager->submit(job, 200));
    EXPECT_EQ(job->getDelay(), 200u);
    ASSERT_TRUE(job->waitFinished());
    EXPECT_GE(started.load() - submitted, std::chrono::milliseconds(200));
}

// Three jobs that cannot run before shutdown: one delayed by 200 ms, and two queued on a pool
// without threads, one of them on a strand. Shutdown must drop all three without running or
// finishing them.
TEST_F(JobManagerTest, ShutdownDiscardsDelayedAndQueuedJobsWithoutFinishing) {
    RefPtr<RecordingJob> delayed = makeJob("delayed");
    ASSERT_TRUE(manager->submit(delayed, "pool.default", "s", 200));
    // A pool without threads accepts jobs but never runs them.
    manager->createPool("pool.idle", 0);
    RefPtr<RecordingJob> queued = makeJob("queued");
    ASSERT_TRUE(manager->submit(queued, "pool.idle", 0));
    RefPtr<RecordingJob> queuedOnStrand = makeJob("queued on strand");
    ASSERT_TRUE(manager->submit(queuedOnStrand, "pool.idle", "s", 0));
    manager->shutdown();
    for (RecordingJob* job : {delayed.get(), queued.get(), queuedOnStrand.get()}) {
        EXPECT_EQ(job->runs, 0);
        EXPECT_EQ(job->finishes, 0);
    }
    // The pools let go of the jobs.
    EXPECT_EQ(delayed.useCount(), 1);
    EXPECT_EQ(queued.useCount(), 1);
    EXPECT_EQ(queuedOnStrand.useCount(), 1);
}

// After shutdown, submit returns false and finishes the job at once with Rejected on the calling
// thread, so the job never runs. Its child is released and rejected in the same way, and the job
// is left aborted. A JobSync submit is refused too and does not mark the job submitted.
TEST_F(JobManagerTest, AfterShutdownSubmitIsRejectedOnTheCallersThread) {
    manager->shutdown();
    EXPECT_TRUE(manager->isShutDown());
    RefPtr<RecordingJob> job = makeJob("late"), child = makeJob("child");
    job->addChild(child, 0);
    EXPECT_FALSE(manager->submit(job, 0));
    EXPECT_EQ(job->finishes, 1);
    EXPECT_EQ(job->finishedWith, JobResult::Rejected);
    // The finish thread equals the caller's thread, so the rejection ran synchronously inside
    // submit.
    EXPECT_EQ(job->finishThread.load(), std::this_thread::get_id());
    EXPECT_EQ(job->runs, 0);
    // The released child is refused in turn.
    EXPECT_EQ(child->finishedWith, JobResult::Rejected);
    EXPECT_TRUE(job->isAborted());

    JobSync sync;
    RefPtr<RecordingJob> synced = makeJob("synced");
    EXPECT_FALSE(sync.submit(synced, 0));
    EXPECT_FALSE(synced->isSubmitted());
}

// A critical job holds shutdown until its release gate opens. While shutdown waits for it,
// ordinary submissions are rejected and the manager does not yet report itself as shut down. The
// log must show the four shutdown steps in order.
TEST_F(JobManagerTest, ShutdownWaitsForCriticalJobsAndLogsItsSteps) {
    Gate started, release;
    RefPtr<RecordingJob> critical = makeJob("critical", [&](RecordingJob&) {
        started.open();
        release.wait();
        return JobResult::Success;
    });
    ASSERT_TRUE(manager->getCriticalJobSync().submit(critical, 0));
    ASSERT_TRUE(started.wait());
    std::thread stopper([&] { manager->shutdown(); });
    // Spin until the stopper thread has entered shutdown, so the ordinary submit below meets the
    // shutting-down state.
    while (!manager->isShuttingDown())
        std::this_thread::yield();
    RefPtr<RecordingJob> ordinary = makeJob("ordinary");
    EXPECT_FALSE(manager->submit(ordinary, 0));
    EXPECT_EQ(ordinary->finishedWith, JobResult::Rejected);
    EXPECT_FALSE(manager->isShutDown());
    release.open();
    stopper.join();
    EXPECT_EQ(critical->finishes, 1);
    EXPECT_EQ(critical->finishedWith, JobResult::Success);

    const std::vector<std::string> expected = {
        "[INF] Job: JobManager shutting down...", "[INF] Job: JobManager waiting for critical jobs...",
        "[INF] Job: JobManager shutting down all pools...", "[INF] Job: JobManager shut down."};
    EXPECT_EQ(logLines(), expected);
    manager->shutdown(); // the second time does nothing
    // No new lines after the repeated call.
    EXPECT_EQ(logLines(), expected);
}

// The 600000 ms delay keeps the job submitted, so the second submit finds it still pending; it
// fails, logs an error and trips the recorded assertion on the job's submitted flag.
TEST_F(JobManagerTest, ResubmittingASubmittedJobLogsAnErrorAndFails) {
    AssertRecorder recorder;
    RefPtr<RecordingJob> job = makeJob("twice");
    ASSERT_TRUE(manager->submit(job, 600000));
    EXPECT_FALSE(manager->submit(job, 0));
    EXPECT_TRUE(logContains("[ERR] Job: JobManager rejecing already-submitted job: twice"));
    EXPECT_EQ(recorder.conditions(), std::vector<std::string>{"!job->_submitted"});
}

// An unknown pool or a null job makes submit return false without marking, finishing or logging
// anything. A child bound for an unknown pool is handled the same way when released: its pending
// count reaches 0, yet it is never submitted, run or finished.
TEST_F(JobManagerTest, UnknownPoolIsRefusedWithoutLogOrFinish) {
    RefPtr<RecordingJob> job = makeJob("lost");
    EXPECT_FALSE(manager->submit(job, "pool.none", 0));
    EXPECT_FALSE(manager->submit(RefPtr<Job>(), 0));
    EXPECT_FALSE(job->isSubmitted());
    EXPECT_EQ(job->finishes, 0);
    EXPECT_TRUE(logLines().empty());

    // A child released into an unknown pool is refused the same way.
    RefPtr<RecordingJob> parent = makeJob("parent"), child = makeJob("child");
    parent->addChild(child, "pool.none", 0);
    ASSERT_TRUE(manager->submit(parent, 0));
    ASSERT_TRUE(parent->waitFinished());
    EXPECT_FALSE(child->isSubmitted());
    EXPECT_EQ(child->getPendingParents(), 0);
    EXPECT_EQ(child->runs + child->finishes, 0);
}

// The names the system's thread list (top -H, a debugger) shows for this
// process's threads.
std::set<std::string> systemThreadNames() {
    std::set<std::string> names;
    // Each entry under /proc/self/task is one thread of this process, and its comm file holds that
    // thread's name.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread that exits between listing and reading leaves no readable comm file; the failed
        // getline skips it.
        if (std::getline(comm, name))
            names.insert(name);
    }
    return names;
}

// Expects four default-pool workers and one priority worker under short system names. Polls every
// 5 ms for up to 10 s until all expected names appear, then reports each missing one by name.
TEST_F(JobManagerTest, EveryWorkerShowsADistinctShortNameToTheSystem) {
    const std::set<std::string> expected = {"zk.default.1", "zk.default.2", "zk.default.3", "zk.default.4",
                                            "zk.priority.1"};
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    std::set<std::string> names = systemThreadNames();
    // std::includes needs sorted ranges, which both std::set values are.
    while (!std::includes(names.begin(), names.end(), expected.begin(), expected.end()) &&
           Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        names = systemThreadNames();
    }
    for (const std::string& name : expected)
        EXPECT_EQ(names.count(name), 1u) << name;
}

// IdentityJob records what the manager reports as the current pool and strand during run and
// during onFinished, plus the job-system and system thread names. Run sees p/s on worker 1 of pool
// p; the finish step runs on the priority pool's service strand and afterwards resets the job's
// targets to the defaults.
TEST_F(JobManagerTest, ThreadIdentityFollowsPoolStrandAndFinishStep) {
    struct Seen {
        std::string pool, strand, finishPool, finishStrand, threadName, systemThreadName;
    };
    // Shared so the record stays readable by the test whichever side lets go of it last.
    auto seen = std::make_shared<Seen>();
    struct IdentityJob : RecordingJob {
        IdentityJob(std::shared_ptr<Seen> seen) : RecordingJob("identity"), _seen(std::move(seen)) {}
        JobResult run() override {
            JobManager& manager = JobManager::getInstance();
            _seen->pool = manager.getCurrentPoolName();
            _seen->strand = manager.getCurrentStrandName();
            _seen->threadName = ZK::detail::JobThreadIdentifier::current()->getThreadName();
            _seen->systemThreadName = ZK::Platform::getCurrentThreadName();
            return JobResult::Success;
        }
        void onFinished(JobResult reason) override {
            JobManager& manager = JobManager::getInstance();
            _seen->finishPool = manager.getCurrentPoolName();
            _seen->finishStrand = manager.getCurrentStrandName();
            RecordingJob::onFinished(reason);
        }
        std::shared_ptr<Seen> _seen;
    };
    manager->createStrand("p", "s", 0); // creates the pool with one worker
    RefPtr<IdentityJob> job(new IdentityJob(seen));
    ASSERT_TRUE(manager->submit(job, "p", "s", 0));
    ASSERT_TRUE(job->waitFinished());
    EXPECT_EQ(seen->pool, "p");
    EXPECT_EQ(seen->strand, "s");
    EXPECT_EQ(seen->threadName, "JobSystem_p_1");
    EXPECT_EQ(seen->systemThreadName, "zk.p.1");
    EXPECT_EQ(seen->finishPool, "pool.priority");
    EXPECT_EQ(seen->finishStrand, "strand.job.service");
    // The finish step put the job's targets back.
    EXPECT_EQ(job->getPoolName(), "pool.default");
    EXPECT_EQ(job->getStrandName(), "strand.none");

    // The test thread is not a job worker, so it reports empty pool and strand names.
    EXPECT_EQ(manager->getCurrentPoolName(), "");
    EXPECT_EQ(manager->getCurrentStrandName(), "");
    // A fresh job targets strand.none; a null job matches no strand, not even the empty name.
    EXPECT_TRUE(manager->isJobTargetStrand(makeJob("x"), "strand.none"));
    EXPECT_FALSE(manager->isJobTargetStrand(RefPtr<Job>(), ""));
}

// shutdown() called from inside a running job is refused and records the
// "!JobPool::isInJobHandler()" assertion, while shutdownAndDestroyAsync from the same job
// succeeds. The test polls for up to 10 s until the instance is gone.
TEST_F(JobManagerTest, ShutdownFromAJobIsRefusedButCanBeDoneAsynchronously) {
    AssertRecorder recorder;
    RefPtr<RecordingJob> job = makeJob("stopper", [](RecordingJob&) {
        JobManager::getInstance().shutdown();
        JobManager::shutdownAndDestroyAsync();
        return JobResult::Success;
    });
    ASSERT_TRUE(manager->submit(job, 0));
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (JobManager::peekInstance() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(JobManager::peekInstance(), nullptr);
    EXPECT_EQ(recorder.conditions(), std::vector<std::string>{"!JobPool::isInJobHandler()"});
}

TEST_F(JobManagerTest, ASecondAsynchronousShutdownFromAWorkerDoesNotWaitForTheFirst) {
    // The second call comes from a worker while the first shutdown is joining
    // that worker's pool: waiting for the first would wait for itself.
    Gate stopping;
    // The job lets the test start the first asynchronous shutdown, waits until that shutdown is
    // joining the pools, and then issues the second call from its worker.
    RefPtr<RecordingJob> job = makeJob("second stopper", [this, &stopping](RecordingJob&) {
        stopping.open();
        EXPECT_TRUE(waitForLog("[INF] Job: JobManager shutting down all pools..."));
        JobManager::shutdownAndDestroyAsync();
        return JobResult::Success;
    });
    ASSERT_TRUE(manager->submit(job, 0));
    ASSERT_TRUE(stopping.wait());
    // First asynchronous shutdown, from the test thread.
    JobManager::shutdownAndDestroyAsync();
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (JobManager::peekInstance() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(JobManager::peekInstance(), nullptr);
    // The job ran once, so the second call returned instead of waiting for the shutdown that was
    // joining its own worker.
    EXPECT_EQ(job->runs, 1);
}

// Shutdown signals every registered condition variable but not one that was unregistered;
// registering null is ignored. A condition variable registered after shutdown is signalled at
// once.
TEST_F(JobManagerTest, ConditionVariablesAreWokenAtShutdown) {
    ZK::CondVar registered, late, unregistered;
    manager->registerCondVar(&registered);
    manager->registerCondVar(&unregistered);
    manager->unregisterCondVar(&unregistered);
    manager->registerCondVar(nullptr);
    manager->shutdown();
    EXPECT_TRUE(registered.isSignalled());
    EXPECT_FALSE(unregistered.isSignalled());
    manager->registerCondVar(&late);
    EXPECT_TRUE(late.isSignalled());
}

// dumpJob writes through the manager's "Job" component when no log is passed, and writes nothing
// for a null job, so exactly one line is expected.
TEST_F(JobManagerTest, DumpJobWritesToTheManagersComponent) {
    RefPtr<RecordingJob> job = makeJob("tree");
    manager->dumpJob(job, nullptr);
    manager->dumpJob(RefPtr<Job>(), nullptr);
    EXPECT_EQ(logLines(), std::vector<std::string>{"[INF] Job: -(0) tree [pool.default|strand.none]  (cancel "
                                                   "children on abort, cancel children on failure) "
                                                   "descendants: 0"});
}

TEST_F(JobManagerTest, JobsEndingOnEveryWorkerAtOnceAreEachFinishedOnceOneAtATime) {
    // Finish steps reach the service strand in batches handed over without a
    // lock: a lost hand-over leaves jobs unfinished, a doubled one finishes a
    // job twice or two at once. Chains make finish steps submit while
    // workers push.
    struct Tally {
        // Counts down from 400 × 5 = 2000; the finish that brings it to 0 wakes the test.
        std::atomic<int> remaining{0};
        // Number of finish steps in progress at this moment; anything above 1 is an overlap.
        std::atomic<int> inFinish{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> offStrand{0};
        ZK::CondVar done;
    };
    struct CountingJob : Job {
        explicit CountingJob(Tally& tally) : _tally(tally) {}
        const char* getName() const override { return "counting"; }
        JobResult run() override { return JobResult::Success; }
        void onFinished(JobResult) override {
            // fetch_add returns the value before the increment, so a non-zero result means another
            // finish step was still running.
            if (_tally.inFinish.fetch_add(1) != 0)
                ++_tally.overlaps;
            // Every finish step must run on the service strand.
            if (!JobManager::getInstance().isCurrentStrand("strand.job.service"))
                ++_tally.offStrand;
            ++finishes;
            _tally.inFinish.fetch_sub(1);
            if (--_tally.remaining == 0)
                _tally.done.notifyAll();
        }
        Tally& _tally;
        std::atomic<int> finishes{0};
    };
    // 400 chains of 5 jobs give 2000 finish steps.
    constexpr int kChains = 400;
    constexpr int kChainLength = 5;
    Tally tally;
    tally.remaining = kChains * kChainLength;
    std::vector<RefPtr<CountingJob>> jobs;
    for (int chain = 0; chain < kChains; ++chain) {
        RefPtr<CountingJob> root(new CountingJob(tally));
        jobs.push_back(root);
        for (int i = 1; i < kChainLength; ++i) {
            RefPtr<CountingJob> next(new CountingJob(tally));
            // Each new job becomes the child of the previous one, so finishing one job releases
            // the next.
            jobs.back()->addChild(next, 0);
            jobs.push_back(next);
        }
        ASSERT_TRUE(manager->submit(root, 0));
    }
    // Gives up after 10 s and reports how many jobs never reached their finish step.
    ASSERT_TRUE(tally.done.waitFor(10000)) << tally.remaining << " jobs never finished";
    EXPECT_EQ(tally.overlaps, 0);
    EXPECT_EQ(tally.offStrand, 0);
    for (const RefPtr<CountingJob>& job : jobs)
        EXPECT_EQ(job->finishes, 1);
}

} // namespace
