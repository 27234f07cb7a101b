/*
 * Tests how the job manager handles scheduled tasks. Each OneShotTask shares one Board with its
 * test. The test sets the board's due flag to make the tasks due. Under the board's mutex, the
 * tasks record the order in which they are submitted and executed. When the number of executed
 * names reaches the board's expected count, execute signals allExecuted, so tests wait on that
 * condition instead of sleeping. waitUntilIdle polls isRunning with a bound, which lets tests
 * check that the scheduler thread ends once every task reports itself finished.
 */
#include "support/JobTestSupport.h"

#include <ZKFramework/Jobs/ScheduledTask.h>

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using ZK::ScheduledTask;
using ZK::Test::Gate;
using Clock = std::chrono::steady_clock;

// What the tasks of one test share: a switch that makes them due, and the
// order of their submissions and executions.
struct Board {
    // The tests write this flag while the scheduler thread reads it through isDue, so it is atomic
    // rather than guarded by the lock.
    std::atomic<bool> due{false};
    std::mutex lock;
    std::vector<std::string> submitted;
    std::vector<std::string> executed;
    std::atomic<int> scheduled{0};
    ZK::CondVar allExecuted;
    // This must be set before any task runs. While it stays zero, allExecuted is never signalled,
    // because the executed list holds at least one name whenever execute compares its size.
    std::size_t expected = 0;

    // Returns a copy made under the lock and leaves the list unchanged, so a test compares a
    // stable snapshot while tasks may still append.
    std::vector<std::string> take(std::vector<std::string>& list) {
        std::lock_guard<std::mutex> guard(lock);
        return list;
    }
};

// Due once the board says so; runs once, then is finished.
class OneShotTask : public ScheduledTask {
public:
    OneShotTask(const std::string& name, Board& board, bool finishedAtOnce = false)
        : ScheduledTask(name, "pool.default", "scheduled"), _board(board), _finished(finishedAtOnce) {}

    // Once the task is submitted it is no longer due, even though the board's flag stays true, so
    // each task is handed over at most once.
    bool isDue() override { return _board.due && !_submitted; }
    std::time_t nextRunTime() override { return std::time(nullptr) + 1; }
    void onScheduled() override { ++_board.scheduled; }
    void onSubmitted() override {
        _submitted = true;
        std::lock_guard<std::mutex> guard(_board.lock);
        _board.submitted.push_back(getName());
    }
    // With finishedAtOnce set, the task counts as finished before it ever becomes due, which lets
    // the scheduler thread end without submitting it.
    bool isFinished() override { return _finished || _submitted; }
    void execute(bool& ok) override {
        std::lock_guard<std::mutex> guard(_board.lock);
        _board.executed.push_back(getName());
        // The check runs under the board's lock, so exactly one execute sees the count equal
        // expected; with expected 3, only the third execution notifies.
        if (_board.executed.size() == _board.expected)
            _board.allExecuted.notifyAll();
        ok = true;
    }

private:
    Board& _board;
    bool _finished;
    bool _submitted = false;
};

RefPtr<ScheduledTask> task(const std::string& name, Board& board, bool finishedAtOnce = false) {
    return RefPtr<ScheduledTask>(new OneShotTask(name, board, finishedAtOnce));
}

// Polls (bounded) until the scheduler thread has left its loop.
bool waitUntilIdle(ZK::JobManager& manager) {
    // The ten-second bound returns false for a scheduler that never stops, instead of hanging the
    // test.
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (manager.isRunning() && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return !manager.isRunning();
}

// The board outlives the test body: tasks that never finish stay in the
// scheduler's list until the manager goes in TearDown.
class ScheduledTaskManagerTest : public ZK::Test::JobSystemTest {
protected:
    Board board;
};

TEST_F(ScheduledTaskManagerTest, FirstScheduleLogsTheTaskThenStartsTheScheduler) {
    manager->schedule(task("nightly", board));
    // A null task: the expected log shows the error after the start line, and the scheduled count
    // stays 1, so a null task never reaches onScheduled.
    manager->schedule(RefPtr<ScheduledTask>());
    const std::vector<std::string> expected = {
        "[DBG] TaskScheduler: A new task has been scheduled:nightly",
        "[INF] TaskScheduler: Starting task scheduler",
        "[ERR] TaskScheduler: Cannot schedule a NULL task",
    };
    EXPECT_EQ(logLines(), expected);
    EXPECT_EQ(board.scheduled, 1);
}

TEST_F(ScheduledTaskManagerTest, TasksDueInOnePassAreSubmittedInSchedulingOrder) {
    board.expected = 3;
    for (const char* name : {"first", "second", "third"})
        manager->schedule(task(name, board));
    // The flag is set only after all three tasks are scheduled, so the scheduler finds them due
    // together and must keep their scheduling order.
    board.due = true; // all three become due in the same pass
    ASSERT_TRUE(board.allExecuted.waitFor(10000));
    const std::vector<std::string> order = {"first", "second", "third"};
    EXPECT_EQ(board.take(board.submitted), order);
    // One strand: they also run in that order.
    EXPECT_EQ(board.take(board.executed), order);
    // With every task finished, the thread ends by itself.
    EXPECT_TRUE(waitUntilIdle(*manager));
}

TEST_F(ScheduledTaskManagerTest, AThreadThatEndedIsStartedAgainByTheNextSchedule) {
    manager->schedule(task("done", board, true));
    ASSERT_TRUE(waitUntilIdle(*manager));
    manager->schedule(task("again", board, true));
    ASSERT_TRUE(waitUntilIdle(*manager));
    int starts = 0;
    for (const std::string& line : logLines())
        starts += line == "[INF] TaskScheduler: Starting task scheduler";
    EXPECT_EQ(starts, 2);
}

TEST_F(ScheduledTaskManagerTest, AfterStopTasksAreAddedButNeverSubmitted) {
    board.due = true;
    // After stop, schedule still adds the task (one onScheduled call and one log line), but
    // nothing is submitted even though the task is due.
    manager->stop();
    manager->schedule(task("ignored", board));
    EXPECT_TRUE(waitUntilIdle(*manager));
    EXPECT_EQ(board.scheduled, 1);
    EXPECT_TRUE(board.take(board.submitted).empty());
    EXPECT_TRUE(logContains("[DBG] TaskScheduler: A new task has been scheduled:ignored"));
}

TEST_F(ScheduledTaskManagerTest, SchedulingFromTwoThreadsLosesNoTask) {
    const int perThread = 20;
    board.expected = 2 * perThread;
    auto scheduleMany = [&](const std::string& prefix) {
        for (int i = 0; i < perThread; ++i)
            manager->schedule(task(prefix + std::to_string(i), board));
    };
    board.due = true;
    // The due flag is already set, so tasks from one thread may be submitted while the other
    // thread is still scheduling; all 40 must still be submitted.
    std::thread other(scheduleMany, "b");
    scheduleMany("a");
    other.join();
    ASSERT_TRUE(board.allExecuted.waitFor(10000));
    EXPECT_EQ(board.take(board.submitted).size(), board.expected);
}

} // namespace
