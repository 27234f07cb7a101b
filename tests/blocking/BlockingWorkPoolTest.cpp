/*
 * Tests BlockingWorkPool's workers, queue, deadlines, cancellation and stopping, together with
 * MountCall's per-mount accounting, which refuses calls into a mount that is busy or stuck. Gate
 * stands in for a call that blocks until the test opens it, and it counts the threads parked
 * inside. Outcome collects what the pool reported for one piece of work. Each test submits Work
 * built by work(), waits on an Outcome or polls the pool with eventually(), and then opens the
 * gate so that every blocked thread returns before its Gate and Outcome go out of scope. Tests
 * that touch MountCall shorten its stuck time through MountCallLimitsForTest and restore the
 * previous limits afterwards.
 */
#include <ZKFramework/Blocking/BlockingWorkPool.h>
#include <ZKFramework/Platform/FileDescriptor.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/PathWalk.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>

using ZK::BlockingWorkPool;
using ZK::Platform::CallRefused;
using ZK::Platform::MountCall;
using ZK::Platform::MountCallLimits;
using namespace std::chrono_literals;

namespace {

// Stands for a call into a file system that does not answer until opened.
class Gate {
public:
    // The waiter is counted before it blocks, so waitForWaiters(n) returns only when n callers are
    // actually parked inside.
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

// The work captures the outcome by reference and the gate by pointer, so both must outlive every
// thread that may still run it. Tests whose work can outlive the scope use shared_ptr captures
// instead, as at 439.
BlockingWorkPool::Work work(Outcome& outcome, Gate* gate = nullptr) {
    BlockingWorkPool::Work item;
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

// The default of 32 allowed stuck threads is high enough that replacement never runs out unless a
// test passes a smaller bound.
ZK::BlockingWorkLimits limits(unsigned threads, std::chrono::milliseconds deadline,
                              unsigned stuckThreads = 32) {
    ZK::BlockingWorkLimits result;
    result.threads = threads;
    result.deadline = deadline;
    result.stopGrace = 200ms;
    result.replaceAfter = 100ms;
    result.stuckThreads = stuckThreads;
    return result;
}

// This waits for the first give-up and then checks that its reason is Late; a timeout or any other
// reason yields false.
bool givenUpLate(Outcome& outcome) {
    return outcome.waitFor([](Outcome& o) { return !o.givenUp.empty(); }) &&
           outcome.givenUp[0].reason == BlockingWorkPool::GiveUp::Late;
}

// The predicate is polled every 10ms for up to 500 tries, which is roughly five seconds, before
// giving up.
template <typename Predicate> bool eventually(Predicate predicate) {
    for (int tries = 0; tries < 500; ++tries) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The mount limits of a test, put back after it.
class MountCallLimitsForTest {
public:
    // The stuck time is cut to 300ms so tests can watch a mount become stuck. The destructor
    // restores the saved limits for later tests.
    MountCallLimitsForTest() : _saved(MountCall::limits()) {
        MountCallLimits quick;
        quick.stuck = 300ms;
        MountCall::setLimits(quick);
    }
    ~MountCallLimitsForTest() { MountCall::setLimits(_saved); }

private:
    MountCallLimits _saved;
};

// O_PATH opens /proc without reading it; its mount id gives the tests a real mount to charge calls
// against.
int procMount() {
    const ZK::Platform::FileDescriptor proc(::open("/proc", O_PATH | O_CLOEXEC));
    return ZK::Platform::mountIdOf(proc.get());
}

// The reason a call into the mount is refused now; -1 when it is made.
int refusalOfCallInto(int mount) {
    // Constructing the MountCall is the whole test. If the call is admitted, it is released again
    // on return.
    try {
        MountCall call(mount);
        return -1;
    } catch (const CallRefused& refused) {
        return refused.reason;
    }
}

} // namespace

// A single worker is held inside a call into /proc. Once it counts as stuck, a second thread takes
// its place, and after 300ms the mount itself is refused to every caller until the call returns.
TEST(BlockingWorkPool, AWorkerHeldInOneCallIsReplacedAndItsMountRefusedUntilTheCallReturns) {
    MountCallLimitsForTest quick;
    const int mount = procMount();
    ASSERT_GE(mount, 0);
    BlockingWorkPool pool("test", limits(1, 0ms));
    Gate gate;
    Outcome stuck, meanwhile;
    BlockingWorkPool::Work held = work(stuck);
    held.run = [&] {
        MountCall call(mount);
        gate.wait();
        std::lock_guard<std::mutex> lock(stuck.lock);
        stuck.ran = true;
        stuck.changed.notify_all();
    };
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(std::move(held)));
    // Replacement depends on the worker being counted stuck, which happens after replaceAfter, so
    // the test polls for it before submitting more work.
    ASSERT_TRUE(eventually([&] { return pool.stuckWorkers() == 1; }));
    // Another worker takes the held one's place.
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(meanwhile)));
    EXPECT_TRUE(meanwhile.waitFor([](Outcome& o) { return o.ran; }));
    EXPECT_EQ(2u, pool.threads());
    // Past the stuck time the mount is refused, wherever a call comes from.
    ASSERT_TRUE(eventually([&] { return MountCall::isStuck(mount); }));
    EXPECT_EQ(CallRefused::MountStuck, refusalOfCallInto(mount));
    EXPECT_EQ("/proc", MountCall::mountPointOf(mount));
    // Another mount is not held up by the stuck one.
    EXPECT_EQ(-1, refusalOfCallInto(mount + 1000000));

    gate.open();
    EXPECT_TRUE(stuck.waitFor([](Outcome& o) { return o.ran; }));
    EXPECT_TRUE(eventually([&] { return pool.stuckWorkers() == 0 && pool.threads() == 1; }));
    // Once the held call returns, the mount accepts calls again and the extra thread is dropped,
    // leaving one.
    EXPECT_EQ(-1, refusalOfCallInto(mount));
    // Work that returns normally is never given up, even though its worker had been counted stuck.
    EXPECT_TRUE(stuck.givenUp.empty());
}

// Two held calls into /proc fill its share here, so a third call from the test thread is refused
// as busy. A call nested inside another thread-local call is still admitted.
TEST(BlockingWorkPool, AMountTakesItsShareOfCallsAndRefusesMoreWhileTheyAreSlow) {
    MountCallLimitsForTest quick;
    const int mount = procMount();
    BlockingWorkPool pool("test", limits(4, 0ms));
    Gate gate;
    Outcome first, second;
    auto into = [&](Outcome& outcome) {
        BlockingWorkPool::Work item = work(outcome);
        item.run = [&gate, &outcome, mount] {
            MountCall call(mount);
            gate.wait();
            std::lock_guard<std::mutex> lock(outcome.lock);
            outcome.ran = true;
            outcome.changed.notify_all();
        };
        return item;
    };
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(into(first)));
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(into(second)));
    // Both calls must be inside the mount before the third is tried, or it could be admitted.
    gate.waitForWaiters(2);
    // A third waits a moment for one of them, then is told the mount is slow.
    EXPECT_EQ(CallRefused::MountBusy, refusalOfCallInto(mount));
    // A call inside a call of the same thread is charged to the outer one.
    {
        // The outer call is on an unrelated mount id, and the inner call into the busy mount is
        // charged to it, so the inner call is admitted.
        MountCall outer(mount + 1000000);
        EXPECT_EQ(-1, refusalOfCallInto(mount));
    }
    gate.open();
    EXPECT_TRUE(second.waitFor([](Outcome& o) { return o.ran; }));
    EXPECT_TRUE(first.waitFor([](Outcome& o) { return o.ran; }));
    EXPECT_EQ(-1, refusalOfCallInto(mount));
}

// The work keeps entering and leaving calls, so it is never stuck. Once it is past the 150ms
// deadline, its next MountCall throws CallRefused with reason Aborted, and the work ends itself.
TEST(BlockingWorkPool, LateWorkIsAbortedAndStopsAtItsNextCall) {
    BlockingWorkPool pool("test", limits(1, 150ms));
    Outcome slow;
    std::atomic<int> calls{0};
    BlockingWorkPool::Work busy = work(slow);
    // Work that keeps returning from its calls: slow, not stuck.
    busy.run = [&] {
        try {
            for (;;) {
                // Mount id -1 stands for no real mount; the loop only needs calls to go in and out
                // so that the abort can take effect at one of them.
                MountCall call(-1);
                ++calls;
                std::this_thread::sleep_for(1ms);
            }
        } catch (const CallRefused& refused) {
            std::lock_guard<std::mutex> lock(slow.lock);
            slow.ran = refused.reason == CallRefused::Aborted;
            slow.changed.notify_all();
        }
    };
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(std::move(busy)));
    ASSERT_TRUE(givenUpLate(slow));
    EXPECT_TRUE(slow.givenUp[0].started);
    EXPECT_EQ("", slow.givenUp[0].mount);
    EXPECT_TRUE(slow.waitFor([](Outcome& o) { return o.ran; }));
    // More than ten calls show that the work ran freely before the deadline stopped it.
    EXPECT_GT(calls.load(), 10);
    EXPECT_TRUE(eventually([&] { return pool.stuckWorkers() == 0; }));
}

// With no stuck threads allowed, the held worker cannot be replaced. The queued work passes its
// deadline without starting, and new work is refused with AllStuck.
TEST(BlockingWorkPool, WorkLateInTheQueueIsGivenUpWithoutRunning) {
    BlockingWorkPool pool("test", limits(1, 150ms, 0));
    Gate gate;
    Outcome stuck, queued, refused;
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(stuck, &gate)));
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(queued)));
    ASSERT_TRUE(givenUpLate(stuck));
    ASSERT_TRUE(givenUpLate(queued));
    EXPECT_FALSE(queued.givenUp[0].started);
    // No worker left, and none may take the stuck one's place.
    ASSERT_TRUE(eventually([&] { return pool.stuckWorkers() == 1; }));
    EXPECT_EQ(BlockingWorkPool::Refusal::AllStuck, pool.submit(work(refused)));
    gate.open();
    EXPECT_TRUE(stuck.waitFor([](Outcome& o) { return o.ran; }));
    // The pause gives the freed worker time to pick up anything still queued; queued must stay
    // unrun because it was already given up.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(queued.ran);
}

// A bound of one allows one replacement: the second work runs on it and also gets stuck. With two
// workers stuck, further work is refused until both return.
TEST(BlockingWorkPool, StuckWorkersAreReplacedUpToTheirBound) {
    BlockingWorkPool pool("test", limits(1, 150ms, 1));
    Gate gate;
    Outcome first, second, refused, after;
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(first, &gate)));
    ASSERT_TRUE(givenUpLate(first));
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(second, &gate)));
    ASSERT_TRUE(givenUpLate(second));
    EXPECT_TRUE(second.givenUp[0].started);
    ASSERT_TRUE(eventually([&] { return pool.stuckWorkers() == 2; }));
    EXPECT_EQ(BlockingWorkPool::Refusal::AllStuck, pool.submit(work(refused)));
    gate.open();
    ASSERT_TRUE(eventually([&] { return pool.stuckWorkers() == 0; }));
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(after)));
    EXPECT_TRUE(after.waitFor([](Outcome& o) { return o.ran; }));
}

// Stopping gives up both queued and running work with reason Stopping and returns within a bounded
// time. The worker still blocked in the gate is counted in threadsLeftBehind until it returns,
// even after the pool is destroyed.
TEST(BlockingWorkPool, StopDropsQueuedWorkAndLeavesStuckThreadsBehind) {
    const unsigned leftBefore = BlockingWorkPool::threadsLeftBehind();
    auto gate = std::make_shared<Gate>();
    auto stuck = std::make_shared<Outcome>();
    Outcome queued, afterStop;
    {
        BlockingWorkPool pool("test", limits(1, 0ms));
        BlockingWorkPool::Work blocking = work(*stuck, gate.get());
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
        ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(queued)));
        const auto started = std::chrono::steady_clock::now();
        pool.stop();
        // The five-second bound shows that stop does not wait for the blocked worker; stopGrace is
        // 200ms.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        ASSERT_EQ(1u, queued.givenUp.size());
        EXPECT_EQ(BlockingWorkPool::GiveUp::Stopping, queued.givenUp[0].reason);
        ASSERT_EQ(1u, stuck->givenUp.size());
        EXPECT_EQ(BlockingWorkPool::GiveUp::Stopping, stuck->givenUp[0].reason);
        EXPECT_EQ(leftBefore + 1, BlockingWorkPool::threadsLeftBehind());
        EXPECT_EQ(BlockingWorkPool::Refusal::Stopped, pool.submit(work(afterStop)));
    }
    // The pool is gone; the thread it left behind returns without it.
    gate->open();
    EXPECT_TRUE(stuck->waitFor([](Outcome& o) { return o.ran; }));
    // The left-behind thread ends on its own schedule, so the counter is polled for up to about a
    // second.
    for (int tries = 0; tries < 100 && BlockingWorkPool::threadsLeftBehind() != leftBefore; ++tries)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(leftBefore, BlockingWorkPool::threadsLeftBehind());
    EXPECT_FALSE(queued.ran);
}

// A stopped pool accepts work again after start.
TEST(BlockingWorkPool, StartAfterStopTakesWorkAgain) {
    BlockingWorkPool pool("test", limits(1, 0ms));
    pool.stop();
    pool.start();
    Outcome outcome;
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(outcome)));
    EXPECT_TRUE(outcome.waitFor([](Outcome& o) { return o.ran; }));
}

// Work that shares an order key runs one item at a time in submission order, even with four
// threads. Unordered work still runs beside them.
TEST(BlockingWorkPool, WorkOfOneOrderRunsInTurnOtherWorkMeanwhile) {
    BlockingWorkPool pool("test", limits(4, 0ms));
    Gate gate;
    Outcome first, second, other;
    std::mutex lock;
    std::vector<std::string> ran;
    auto ordered = [&](Outcome& outcome, const std::string& name, Gate* wait) {
        BlockingWorkPool::Work item = work(outcome, wait);
        item.order = "connection.7";
        // The original run is copied and called first, so the name is recorded only after that
        // work's own run has finished.
        auto run = item.run;
        item.run = [&lock, &ran, name, run] {
            run();
            std::lock_guard<std::mutex> held(lock);
            ran.push_back(name);
        };
        return item;
    };
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(ordered(first, "first", &gate)));
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(ordered(second, "second", nullptr)));
    gate.waitForWaiters(1);
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(other)));
    EXPECT_TRUE(other.waitFor([](Outcome& o) { return o.ran; }));
    // The pause gives a free worker the chance to run second early; second must still be waiting
    // behind first.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(second.ran);
    gate.open();
    EXPECT_TRUE(second.waitFor([](Outcome& o) { return o.ran; }));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> held(lock);
        return ran.size() == 2;
    }));
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), ran);
}

// submit fills each Canceller. Cancelling queued work gives it up without running. Cancelling
// running work reports a give-up and counts its worker as stuck at once, which frees a place for
// new work.
TEST(BlockingWorkPool, CancelDropsQueuedWorkAndStopsCountingARunningWorker) {
    BlockingWorkPool pool("test", limits(1, 0ms));
    Gate gate;
    Outcome held, queued, after;
    BlockingWorkPool::Canceller cancelHeld, cancelQueued;
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(held, &gate), &cancelHeld));
    gate.waitForWaiters(1);
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(queued), &cancelQueued));
    // Queued: given up without running.
    cancelQueued();
    ASSERT_TRUE(queued.waitFor([](Outcome& o) { return !o.givenUp.empty(); }));
    EXPECT_EQ(BlockingWorkPool::GiveUp::Cancelled, queued.givenUp[0].reason);
    EXPECT_FALSE(queued.givenUp[0].started);
    // Running and held (no deadline, in no call): its worker stops counting
    // at once, so the next work runs beside it.
    cancelHeld();
    ASSERT_TRUE(held.waitFor([](Outcome& o) { return !o.givenUp.empty(); }));
    EXPECT_EQ(BlockingWorkPool::GiveUp::Cancelled, held.givenUp[0].reason);
    EXPECT_TRUE(held.givenUp[0].started);
    EXPECT_EQ(1u, pool.stuckWorkers());
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(after)));
    EXPECT_TRUE(after.waitFor([](Outcome& o) { return o.ran; }));
    // A second cancel, or one after the end, does nothing.
    cancelHeld();
    cancelQueued();
    gate.open();
    EXPECT_TRUE(held.waitFor([](Outcome& o) { return o.ran; }));
    EXPECT_EQ(1u, held.givenUp.size());
    EXPECT_EQ(1u, queued.givenUp.size());
    EXPECT_FALSE(queued.ran);
    EXPECT_TRUE(eventually([&] { return pool.stuckWorkers() == 0; }));
}

// A per-work deadline of 0ms exempts that work from the pool's 100ms deadline, so it is never
// given up while the other work is.
TEST(BlockingWorkPool, WorkWithoutDeadlineIsNeverLateWhileOthersAre) {
    BlockingWorkPool pool("test", limits(2, 100ms));
    Gate gate;
    Outcome endless, bounded;
    BlockingWorkPool::Work long_ = work(endless, &gate);
    long_.deadline = 0ms;
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(std::move(long_)));
    ASSERT_EQ(BlockingWorkPool::Refusal::None, pool.submit(work(bounded, &gate)));
    EXPECT_TRUE(givenUpLate(bounded));
    // Waiting twice the pool deadline gives endless time to be reported late if the exemption
    // failed.
    std::this_thread::sleep_for(200ms);
    {
        std::lock_guard<std::mutex> held(endless.lock);
        EXPECT_TRUE(endless.givenUp.empty());
    }
    gate.open();
    EXPECT_TRUE(endless.waitFor([](Outcome& o) { return o.ran; }));
    // The late one still runs to its end before its outcome goes.
    EXPECT_TRUE(bounded.waitFor([](Outcome& o) { return o.ran; }));
}

// Share-less calls, one more than perMount, do not fill the mount's share, so another call is
// still admitted. Like any call, they still mark the mount stuck if they stay past the stuck time.
TEST(BlockingWorkPool, ACallThatTakesNoShareNeverMakesOthersWaitButIsChargedWhenItHangs) {
    MountCallLimitsForTest quick;
    const int mount = procMount();
    ASSERT_GE(mount, 0);
    std::vector<std::thread> streams;
    Gate gate;
    // More share-less calls than the mount's shares.
    for (unsigned index = 0; index <= MountCall::limits().perMount; ++index)
        streams.emplace_back([&] {
            MountCall call(mount, MountCall::Share::None);
            gate.wait();
        });
    // The count includes every share-less call, so the check at 580 is made while all of them are
    // inside the mount.
    gate.waitForWaiters(static_cast<int>(streams.size()));
    EXPECT_EQ(-1, refusalOfCallInto(mount));
    // Out past the stuck time, they mark the mount stuck like any call.
    EXPECT_TRUE(eventually([&] { return MountCall::isStuck(mount); }));
    EXPECT_EQ(CallRefused::MountStuck, refusalOfCallInto(mount));
    gate.open();
    // Each stream is joined before the gate it waits on is destroyed.
    for (std::thread& stream : streams)
        stream.join();
    EXPECT_EQ(-1, refusalOfCallInto(mount));
}
