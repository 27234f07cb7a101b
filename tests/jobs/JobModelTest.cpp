/*
 * Checks the job object on its own: default targets and result, child links and their
 * pending-parent counts, appendJob's walk down to the leaves, abort flags shared across jobs,
 * owner context, lambda jobs and the indented dump. Most tests only build jobs with makeJob and
 * never submit them; SubmittedJobTest holds a job submitted through the fixture's manager and
 * shows that changing it trips assertions and leaves its links untouched.
 */
#include "support/JobTestSupport.h"

#include "support/AssertRecorder.h"
#include <ZKFramework/Jobs/LambdaJob.h>
#include <ZKFramework/Logging/Logger.h>

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using ZK::Job;
using ZK::JobResult;
using ZK::Test::AssertRecorder;
using ZK::Test::makeJob;
using ZK::Test::RecordingJob;

// A new job targets the default pool without a strand and reports Failed until it has run.
TEST(JobModel, NewJobTargetsTheDefaultPoolWithoutStrandAndHoldsFailed) {
    RefPtr<RecordingJob> job = makeJob("a");
    EXPECT_EQ(job->getPoolName(), "pool.default");
    EXPECT_EQ(job->getStrandName(), "strand.none");
    EXPECT_EQ(job->getResult(), JobResult::Failed);
    EXPECT_FALSE(job->isSubmitted());
    EXPECT_FALSE(job->isAborted());
    EXPECT_FALSE(job->getSubmitChildrenOnAbort());
    EXPECT_FALSE(job->getSubmitChildrenOnFailure());
}

// The second addChild overwrites the child's delay and targets, so the last call wins: delay 7,
// pool.x and strand.y. A null child is ignored and adds no entry.
TEST(JobModel, ChildAdoptedByTwoParentsWaitsForBoth) {
    RefPtr<RecordingJob> first = makeJob("first"), second = makeJob("second"), child = makeJob("child");
    first->addChild(child, 5);
    second->addChild(child, "pool.x", "strand.y", 7);
    EXPECT_EQ(child->getPendingParents(), 2);
    EXPECT_EQ(child->getDelay(), 7u);
    EXPECT_EQ(child->getPoolName(), "pool.x");
    EXPECT_EQ(child->getStrandName(), "strand.y");
    first->addChild(RefPtr<Job>(), 0);
    EXPECT_EQ(first->getChildren().size(), 1u);
}

TEST(JobModel, AppendJobDescendsToEveryLeafOnce) {
    // root -> a, b; the appended x becomes the leaf below both.
    RefPtr<RecordingJob> root = makeJob("root"), a = makeJob("a"), b = makeJob("b"), c = makeJob("c"),
                         d = makeJob("d");
    root->addChild(a, 0);
    root->addChild(b, 0);
    RefPtr<RecordingJob> twoLeaves = makeJob("x");
    // x also takes the pool passed to appendJob.
    root->appendJob(twoLeaves, "pool.priority", 3);
    EXPECT_EQ(twoLeaves->getPendingParents(), 2);
    EXPECT_EQ(twoLeaves->getPoolName(), "pool.priority");
    EXPECT_EQ(a->getChildren().size(), 1u);
    EXPECT_EQ(b->getChildren().size(), 1u);

    // a and b share the leaf d; c hangs below b alone.
    a->addChild(d, 0);
    b->addChild(d, 0);
    b->addChild(c, 0);
    RefPtr<RecordingJob> tail = makeJob("tail");
    a->appendJob(tail, 0);
    EXPECT_EQ(tail->getPendingParents(), 2); // below x and d

    // The leaves are now tail (reached four times) and c.
    RefPtr<RecordingJob> shared = makeJob("shared");
    root->appendJob(shared, 0);
    // Two, not five: tail is reached along four paths (through a or b, then x or d) but gets one
    // link, and c gets the other.
    EXPECT_EQ(shared->getPendingParents(), 2);
    EXPECT_EQ(tail->getChildren().size(), 1u);
    EXPECT_EQ(c->getChildren().size(), 1u);
}

// Appending a job to itself or appending null leaves the job without children or parents.
TEST(JobModel, AppendingAJobToItselfDoesNothing) {
    RefPtr<RecordingJob> job = makeJob("self");
    job->appendJob(job, 0);
    job->appendJob(RefPtr<Job>(), 0);
    EXPECT_TRUE(job->getChildren().empty());
    EXPECT_EQ(job->getPendingParents(), 0);
}

// Setting the shared flag aborts every job that holds it. Detaching b drops that abort, since b
// itself was never aborted. abort() on a job also sets its result to Aborted.
TEST(JobModel, AbortSetsTheResultAndASharedFlagAbortsTheGroup) {
    RefPtr<RecordingJob> a = makeJob("a"), b = makeJob("b");
    RefPtr<ZK::SharedAbortFlag> flag(new ZK::SharedAbortFlag);
    a->setSharedAbortFlag(flag);
    b->setSharedAbortFlag(flag);
    EXPECT_FALSE(a->isAborted());
    flag->set();
    EXPECT_TRUE(a->isAborted());
    EXPECT_TRUE(b->isAborted());
    b->setSharedAbortFlag(RefPtr<ZK::SharedAbortFlag>());
    EXPECT_FALSE(b->isAborted());
    EXPECT_NE(b->getSharedAbortFlag(), flag);

    RefPtr<RecordingJob> c = makeJob("c");
    c->abort();
    EXPECT_TRUE(c->isAborted());
    EXPECT_EQ(c->getResult(), JobResult::Aborted);
}

// getContext returns false until a context is set, then hands back the stored shared_ptr, here an
// int read back through a cast.
TEST(JobModel, ContextAndDescriptionAreKeptForTheOwner) {
    RefPtr<RecordingJob> job = makeJob("a");
    std::shared_ptr<void> out;
    EXPECT_FALSE(job->getContext(out));
    job->setContext(std::make_shared<int>(42));
    job->setDescription("copy files");
    ASSERT_TRUE(job->getContext(out));
    EXPECT_EQ(*static_cast<int*>(out.get()), 42);
    EXPECT_EQ(job->getDescription(), "copy files");
}

// A lambda job is named "zk.lambda.job" until renamed, and run returns its callable's result;
// without a callable, run throws std::bad_function_call.
TEST(JobModel, LambdaJobRunsItsCallableUnderItsName) {
    ZK::_LambdaJob job([] { return JobResult::Aborted; });
    EXPECT_STREQ(job.getName(), "zk.lambda.job");
    job.setName("tick");
    EXPECT_STREQ(job.getName(), "tick");
    EXPECT_EQ(job.run(), JobResult::Aborted);
    ZK::_LambdaJob empty(nullptr);
    EXPECT_THROW(empty.run(), std::bad_function_call);
}

// The logger writes into a string stream; the first 18 characters of each line are cut so the
// comparison starts at the level tag. Each job gets one line with its depth, targets, both child
// policies and descendant count, indented two spaces per level; a dump to a null log writes
// nothing.
TEST(JobModel, DumpWritesOneLinePerJobIndentedByDepth) {
    ZK::Logger logger;
    ZK::LoggingComponent* log = logger.getComponent("Dump");
    std::ostringstream out;
    ZK::Mutex lock;
    log->setOutput(&out, &lock);

    RefPtr<RecordingJob> root = makeJob("root"), child = makeJob("child");
    root->setChildPolicy(false, true);
    root->addChild(child, "pool.priority", "s", 0);
    child->setChildPolicy(true, false);
    root->dump(log, 0);
    root->dump(nullptr, 0);

    std::istringstream in(out.str());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(18));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[INF] Dump: -(0) root [pool.default|strand.none]  (cancel children on abort, submit "
                        "children on failure) descendants: 1");
    EXPECT_EQ(lines[1], "[INF] Dump:   -(1) child [pool.priority|s]  (submit children on abort, cancel "
                        "children on failure) descendants: 0");
}

class SubmittedJobTest : public ZK::Test::JobSystemTest {};

// Each change made while the job is submitted records one condition, in call order: the receiver's
// flag for addChild, appendJob, setSharedAbortFlag and setChildPolicy on it, and the argument's
// flag when the submitted job is passed to another job's addChild or appendJob. No link is made,
// so no children and no pending parents remain.
TEST_F(SubmittedJobTest, ChangingASubmittedJobIsRefusedWithAnAssertion) {
    AssertRecorder recorder;
    RefPtr<RecordingJob> waiting = makeJob("waiting"), other = makeJob("other");
    // A long delay keeps the job submitted until shutdown discards it.
    ASSERT_TRUE(manager->submit(waiting, 600000));
    ASSERT_TRUE(waiting->isSubmitted());

    waiting->addChild(other, 0);
    other->addChild(waiting, 0);
    waiting->appendJob(other, 0);
    other->appendJob(waiting, 0);
    waiting->setSharedAbortFlag(RefPtr<ZK::SharedAbortFlag>(new ZK::SharedAbortFlag));
    waiting->setChildPolicy(true, true);

    EXPECT_EQ(recorder.conditions(),
              (std::vector<std::string>{"!_submitted", "!job->_submitted", "!_submitted", "!job->_submitted",
                                        "!_submitted", "!_submitted"}));
    EXPECT_TRUE(waiting->getChildren().empty());
    EXPECT_TRUE(other->getChildren().empty());
    EXPECT_EQ(waiting->getPendingParents(), 0);
    // The policy is still stored.
    EXPECT_TRUE(waiting->getSubmitChildrenOnAbort());
}

} // namespace
