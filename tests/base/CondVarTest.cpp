#include <ZKFramework/CondVar.h>

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(CondVar, TimedWaitReturnsAtOnceWhileSignalledUntilReset) {
    ZK::CondVar condition;
    EXPECT_FALSE(condition.waitFor(20));
    condition.notifyOne();
    auto start = Clock::now();
    EXPECT_TRUE(condition.waitFor(10000));
    EXPECT_TRUE(condition.waitFor(10000)); // the flag stays set
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    condition.reset();
    EXPECT_FALSE(condition.isSignalled());
    EXPECT_FALSE(condition.waitFor(10));
}

TEST(CondVar, NotifyAllWakesAWaiterOnAnotherThread) {
    ZK::CondVar condition, started;
    std::thread waiter([&] {
        started.notifyAll();
        condition.wait();
    });
    ASSERT_TRUE(started.waitFor(10000));
    condition.notifyAll();
    waiter.join();
    EXPECT_TRUE(condition.isSignalled());
}

TEST(Mutex, IsRecursive) {
    // On a thread of its own: a lock that is not recursive would hang there,
    // and the bounded wait below turns that into a failure.
    ZK::Mutex mutex;
    std::promise<void> lockedTwice;
    std::future<void> done = lockedTwice.get_future();
    std::thread locker([&mutex, promise = std::move(lockedTwice)]() mutable {
        ZK::Mutex::ScopedLock outer(mutex);
        ZK::Mutex::ScopedLock inner(mutex);
        promise.set_value();
    });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        locker.detach();
        FAIL() << "a second lock on the same thread did not return";
    }
    locker.join();
}

} // namespace
