#include "CondVar.h"

#include <chrono>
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
    ZK::CondVar condition;
    std::thread waiter([&] { condition.wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    condition.notifyAll();
    waiter.join();
    EXPECT_TRUE(condition.isSignalled());
}

TEST(Mutex, IsRecursive) {
    ZK::Mutex mutex;
    ZK::Mutex::ScopedLock outer(mutex);
    ZK::Mutex::ScopedLock inner(mutex);
    SUCCEED();
}

} // namespace
