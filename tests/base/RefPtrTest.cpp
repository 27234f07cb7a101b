/*
 * Tests the reference count of RefPtr. An object must be deleted once, by its last release,
 * whether its pointers are copied, moved, reassigned, shared between base and derived types or
 * copied on several threads. Tracked counts its own destructions in an int the test owns, so each
 * test reads the deletions directly.
 */
#include "support/AssertRecorder.h"
#include <ZKFramework/RefPtr.h>

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

struct Tracked {
    explicit Tracked(int* destroyed) : destroyed(destroyed) {}
    // Virtual, so an object made as Derived and released through RefPtr<Tracked> still runs this
    // and is counted.
    virtual ~Tracked() { ++*destroyed; }
    int* destroyed;
};

struct Derived : Tracked {
    using Tracked::Tracked;
};

TEST(RefPtr, LastReleaseDeletesTheObjectOnce) {
    int destroyed = 0;
    {
        RefPtr<Tracked> first(new Tracked(&destroyed));
        RefPtr<Tracked> second = first;
        EXPECT_EQ(first.useCount(), 2);
        first = RefPtr<Tracked>();
        EXPECT_EQ(destroyed, 0);
        EXPECT_TRUE(second.isValid());
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, AssigningADifferentObjectReleasesTheCurrentOne) {
    int destroyed = 0;
    RefPtr<Tracked> pointer(new Tracked(&destroyed));
    Tracked* same = pointer.get();
    // Re-taking the object already held must leave it alive. Releasing before taking would drop
    // its only count to zero.
    pointer = same; // the same object: nothing happens
    EXPECT_EQ(destroyed, 0);
    pointer = new Tracked(&destroyed);
    EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, BaseAndDerivedShareOneCountAndDeleteThroughTheVirtualDestructor) {
    int destroyed = 0;
    RefPtr<Tracked> base;
    {
        RefPtr<Derived> derived(new Derived(&destroyed));
        base = derived;
        EXPECT_EQ(base.useCount(), 2);
        EXPECT_TRUE(base.dynamicCast<Derived>().isValid());
    }
    EXPECT_EQ(destroyed, 0);
    base = RefPtr<Tracked>();
    EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, MovingHandsTheCountOverAndLeavesTheSourceEmpty) {
    int destroyed = 0;
    RefPtr<Derived> source(new Derived(&destroyed));
    RefPtr<Tracked> kept = source;
    // The count stays 2, for kept and moved, because moving takes over source's count instead of
    // adding one.
    RefPtr<Tracked> moved(std::move(source));
    EXPECT_FALSE(source.isValid());
    EXPECT_EQ(moved.useCount(), 2);
    source = new Derived(&destroyed); // a moved-from pointer can be reused
    // moved and kept share one object, so this drops moved's count and takes kept's: 2 becomes 1.
    moved = std::move(kept);
    EXPECT_EQ(moved.useCount(), 1);
    EXPECT_EQ(destroyed, 0);
    moved = RefPtr<Tracked>();
    EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, DereferencingAnEmptyPointerRaisesTheAssertion) {
    ZK::Test::AssertRecorder recorder;
    RefPtr<Tracked> empty;
    EXPECT_FALSE(empty.isValid());
    // operator-> on an empty pointer returns null after raising the assertion. The recorder
    // catches the assertion instead of stopping the test.
    EXPECT_EQ(empty.operator->(), nullptr);
    ASSERT_EQ(recorder.conditions().size(), 1u);
    EXPECT_EQ(recorder.conditions()[0], "_object != NULL");
}

TEST(RefPtr, CopiesMadeAndDroppedOnManyThreadsDeleteOnce) {
    int destroyed = 0;
    {
        RefPtr<Tracked> shared(new Tracked(&destroyed));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([shared] {
                for (int i = 0; i < 10000; ++i) {
                    RefPtr<Tracked> copy = shared;
                }
            });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(shared.useCount(), 1);
    }
    EXPECT_EQ(destroyed, 1);
}

} // namespace
