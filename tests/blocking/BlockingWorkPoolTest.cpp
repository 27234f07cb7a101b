#include "Blocking/BlockingWorkPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using ZK::BlockingWorkPool;
using namespace std::chrono_literals;

namespace {

// Stands for a call into a file system that does not answer until opened.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(_lock);
        ++_waiting;
        _changed.notify_all();
        _changed.wait(lock, [this] { return _open; });
    }
    void waitForWaiters(int count) {
        std::unique_lock<std::mutex> lock(_lock);
        _changed.wait(lock, [&] { return _waiting >= count; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(_lock);
        _open = true;
        _changed.notify_all();
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    int _waiting = 0;
    bool _open = false;
};

// What the pool told one piece of work.
struct Outcome {
    std::mutex lock;
    std::condition_variable changed;
    bool ran = false;
    std::vector<BlockingWorkPool::GiveUp> givenUp;

    template <typename Predicate> bool waitFor(Predicate predicate) {
        std::unique_lock<std::mutex> held(lock);
        return changed.wait_for(held, 10s, [&] { return predicate(*this); });
    }
};

BlockingWorkPool::Work work(const std::string& path, Outcome& outcome, Gate* gate = nullptr) {
    BlockingWorkPool::Work item;
    item.path = path;
    item.run = [&outcome, gate] {
        if (gate)
            gate->wait();
        std::lock_guard<std::mutex> lock(outcome.lock);
        outcome.ran = true;
        outcome.changed.notify_all();
    };
    item.giveUp = [&outcome](const BlockingWorkPool::GiveUp& why) {
        std::lock_guard<std::mutex> lock(outcome.lock);
        outcome.givenUp.push_back(why);
        outcome.changed.notify_all();
    };
    return item;
}

ZK::BlockingWorkLimits limits(unsigned threads, std::chrono::milliseconds deadline) {
    ZK::BlockingWorkLimits result;
    result.threads = threads;
    result.deadline = deadline;
    result.stopGrace = 200ms;
    return result;
}

bool givenUpLate(Outcome& outcome) {
    return outcome.waitFor([](Outcome& o) { return !o.givenUp.empty(); }) &&
           outcome.givenUp[0].reason == BlockingWorkPool::GiveUp::Late;
}

} // namespace

TEST(BlockingWorkPool, LateWorkIsGivenUpAndItsMountRefusedUntilItReturns) {
    BlockingWorkPool pool("test", limits(2, 150ms));
    Gate gate;
    Outcome stuck, sameMount, otherMount, later;
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work("/proc/self/status", stuck, &gate)));
    ASSERT_TRUE(givenUpLate(stuck));
    EXPECT_EQ("/proc", stuck.givenUp[0].mount);
    EXPECT_EQ(1u, pool.stuckWorkers());

    std::string mount;
    EXPECT_EQ(BlockingWorkPool::Refusal::MountStuck, pool.submit(work("/proc/1/stat", sameMount), &mount));
    EXPECT_EQ("/proc", mount);
    // Another mount is not held up by the stuck one.
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work("/", otherMount)));
    EXPECT_TRUE(otherMount.waitFor([](Outcome& o) { return o.ran; }));

    gate.open();
    EXPECT_TRUE(stuck.waitFor([](Outcome& o) { return o.ran; }));
    // Once the call has returned, the mount takes work again.
    for (int tries = 0; tries < 100 && pool.stuckWorkers() != 0; ++tries)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work("/proc/1/stat", later)));
    EXPECT_TRUE(later.waitFor([](Outcome& o) { return o.ran; }));
    EXPECT_TRUE(later.givenUp.empty());
    EXPECT_EQ(1u, stuck.givenUp.size());
}

TEST(BlockingWorkPool, WhenEveryWorkerIsStuckNewWorkIsRefusedAndQueuedWorkGivenUp) {
    BlockingWorkPool pool("test", limits(1, 150ms));
    Gate gate;
    Outcome stuck, queued, refused;
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work("", stuck, &gate)));
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work("", queued)));
    ASSERT_TRUE(givenUpLate(stuck));
    // Waiting past its deadline behind the stuck one: given up, never run.
    ASSERT_TRUE(givenUpLate(queued));
    EXPECT_EQ(BlockingWorkPool::Refusal::AllStuck, pool.submit(work("", refused)));
    gate.open();
    EXPECT_TRUE(stuck.waitFor([](Outcome& o) { return o.ran; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(queued.ran);
}

TEST(BlockingWorkPool, StopDropsQueuedWorkAndLeavesStuckThreadsBehind) {
    const unsigned leftBefore = BlockingWorkPool::threadsLeftBehind();
    auto gate = std::make_shared<Gate>();
    auto stuck = std::make_shared<Outcome>();
    Outcome queued, afterStop;
    {
        BlockingWorkPool pool("test", limits(1, 0ms));
        BlockingWorkPool::Work blocking = work("", *stuck, gate.get());
        // What a left-behind thread runs must own what it uses.
        blocking.run = [gate, stuck] {
            gate->wait();
            std::lock_guard<std::mutex> lock(stuck->lock);
            stuck->ran = true;
            stuck->changed.notify_all();
        };
        blocking.giveUp = [stuck](const BlockingWorkPool::GiveUp& why) {
            std::lock_guard<std::mutex> lock(stuck->lock);
            stuck->givenUp.push_back(why);
            stuck->changed.notify_all();
        };
        ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(std::move(blocking)));
        gate->waitForWaiters(1);
        ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work("", queued)));
        const auto started = std::chrono::steady_clock::now();
        pool.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        ASSERT_EQ(1u, queued.givenUp.size());
        EXPECT_EQ(BlockingWorkPool::GiveUp::Stopping, queued.givenUp[0].reason);
        ASSERT_EQ(1u, stuck->givenUp.size());
        EXPECT_EQ(BlockingWorkPool::GiveUp::Stopping, stuck->givenUp[0].reason);
        EXPECT_EQ(leftBefore + 1, BlockingWorkPool::threadsLeftBehind());
        EXPECT_EQ(BlockingWorkPool::Refusal::Stopped, pool.submit(work("", afterStop)));
    }
    // The pool is gone; the thread it left behind returns without it.
    gate->open();
    EXPECT_TRUE(stuck->waitFor([](Outcome& o) { return o.ran; }));
    for (int tries = 0; tries < 100 && BlockingWorkPool::threadsLeftBehind() != leftBefore; ++tries)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(leftBefore, BlockingWorkPool::threadsLeftBehind());
    EXPECT_FALSE(queued.ran);
}

TEST(BlockingWorkPool, StartAfterStopTakesWorkAgain) {
    BlockingWorkPool pool("test", limits(1, 0ms));
    pool.stop();
    pool.start();
    Outcome outcome;
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work("", outcome)));
    EXPECT_TRUE(outcome.waitFor([](Outcome& o) { return o.ran; }));
}
