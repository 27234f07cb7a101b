// Built without assertions: documented misuse is written to the "Assert" log
// once per check and the operation takes its fallback; the process lives on.
#include "support/JobTestSupport.h"

#include <ZKFramework/Jobs/JobSync.h>
#include <ZKFramework/Jobs/LambdaJob.h>
#include <ZKFramework/Logging/Logger.h>

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

using ZK::JobManager;
using ZK::JobResult;
using ZK::JobSync;
using ZK::Logger;
using ZK::Mutex;
using ZK::Test::makeJob;
using ZK::Test::RecordingJob;

class NoAssertions : public ZK::Test::JobSystemTest {
protected:
    void SetUp() override {
        JobSystemTest::SetUp();
        // Points only the "Assert" component at this fixture's stream and lock, so the tests can
        // count the lines that misuse produces.
        Logger::getInstance().getComponent("Assert")->setOutput(&_assertLog, &_assertLogLock);
    }

    // The "Assert" lines written so far that name the failed condition.
    int assertLines(const std::string& condition) {
        // Takes the same lock the logger was given, so reading the stream cannot interleave with a
        // line being written.
        Mutex::ScopedLock lock(_assertLogLock);
        std::istringstream lines(_assertLog.str());
        // A line counts only if it matches whole: timestamp, the ERR tag, the condition, then a
        // parenthesised file:line. Metacharacters in the condition are escaped, so
        // "isJobTargetStrand(iter->second, currentStrandName)" matches its parentheses literally
        // rather than as groups.
        const std::regex pattern(
            R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d \[ERR\] Assert: Assertion failed: )" +
            std::regex_replace(condition, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") + R"( \(.*:\d+\))");
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            count += std::regex_match(line, pattern) ? 1 : 0;
        return count;
    }

private:
    // Shared with the logger from SetUp on; guards every access to _assertLog.
    Mutex _assertLogLock;
    std::ostringstream _assertLog;
};

// The job blocks on the gate, so it is still submitted for all three resubmissions. Three refusals
// but one expected line shows the check logs only once.
TEST_F(NoAssertions, AResubmittedJobIsRefusedAndLoggedOncePerCheck) {
    // The job stays submitted (it runs until the gate opens) while it is
    // submitted again.
    ZK::Test::Gate release;
    RefPtr<RecordingJob> job = makeJob("twice", [&release](RecordingJob&) {
        release.wait();
        return JobResult::Success;
    });
    ASSERT_TRUE(manager->submit(job, 0));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(manager->submit(job, 0));
    // Opened only after the loop; without it the job would never finish and waitFinished would not
    // return.
    release.open();
    ASSERT_TRUE(job->waitFinished());
    EXPECT_EQ(job->runs, 1);
    EXPECT_EQ(assertLines("!job->_submitted"), 1);
}

TEST_F(NoAssertions, ADelayOnTheUIPoolIsIgnored) {
    RefPtr<RecordingJob> job = makeJob("ui");
    // The 60000 ms delay is dropped, so a single processUIJob call runs the job.
    ASSERT_TRUE(manager->submit(job, "pool.ui", 60000));
    manager->processUIJob(); // runs at once, not after the minute
    EXPECT_EQ(job->runs, 1);
    EXPECT_EQ(assertLines("delayMS == 0"), 1);
}

// Outer runs on the "lane" strand and waits for inner queued on that same strand. The wait returns
// instead of blocking, and both jobs still finish.
TEST_F(NoAssertions, AWaitOnTheSameStrandReturns) {
    RefPtr<RecordingJob> inner = makeJob("inner");
    RefPtr<RecordingJob> outer = makeJob("outer", [&](RecordingJob&) {
        JobSync sync;
        sync.submit(inner, "pool.default", "lane", 0);
        sync.wait(false, 0);
        return JobResult::Success;
    });
    ASSERT_TRUE(manager->submit(outer, "pool.default", "lane", 0));
    ASSERT_TRUE(outer->waitFinished());
    ASSERT_TRUE(inner->waitFinished());
    EXPECT_EQ(outer->finishedWith, JobResult::Success);
    EXPECT_EQ(assertLines("!JobManager::getInstance().isJobTargetStrand(iter->second, currentStrandName)"),
              1);
}

TEST_F(NoAssertions, AShutdownFromAJobIsRefused) {
    RefPtr<RecordingJob> job = makeJob("stopper", [](RecordingJob&) {
        // Refused inside a job handler; the job still returns Success and the manager keeps
        // accepting work.
        JobManager::getInstance().shutdown();
        return JobResult::Success;
    });
    ASSERT_TRUE(manager->submit(job, 0));
    ASSERT_TRUE(job->waitFinished());
    EXPECT_EQ(job->finishedWith, JobResult::Success);
    EXPECT_EQ(assertLines("!JobPool::isInJobHandler()"), 1);
    // The manager still works.
    RefPtr<RecordingJob> after = makeJob("after");
    ASSERT_TRUE(manager->submit(after, 0));
    EXPECT_TRUE(after->waitFinished());
}

TEST_F(NoAssertions, AnEmptyRefPtrDereferencesToNull) {
    RefPtr<RecordingJob> empty;
    // Dereferencing an empty pointer yields null plus one log line instead of stopping the
    // process.
    EXPECT_EQ(empty.operator->(), nullptr);
    EXPECT_EQ(assertLines("_object != NULL"), 1);
}

} // namespace
