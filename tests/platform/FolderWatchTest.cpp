// Folder watches on real folders: changes coalesced into batches with their
// kinds, a removed folder's end, and watches added and removed from several
// threads while folders change (run under ThreadSanitizer).
#include "support/TempDir.h"

#include <ZKFramework/Platform/FolderWatch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using ZK::Platform::FolderChange;
using ZK::Platform::FolderWatchBatch;
using ZK::Platform::FolderWatcher;

// The batches a watcher delivered, for a test to wait on.
struct Delivered {
    // Guards batches, which the watcher's callback appends to while the test thread waits on it or
    // reads it.
    std::mutex lock;
    // Notified after each added batch, so a waiter re-checks its condition once per delivery.
    std::condition_variable arrived;
    std::vector<FolderWatchBatch> batches;

    // Called from the watcher's delivery callback. Taking the lock before pushing keeps the test
    // thread from reading a vector that is being resized.
    void add(const FolderWatchBatch& batch) {
        std::lock_guard<std::mutex> hold(lock);
        batches.push_back(batch);
        arrived.notify_all();
    }
    // Waits (at most 5 s) until done says the batches so far are enough.
    template <typename Done> bool waitFor(Done done) {
        // wait_for with a predicate checks done before the first wait and again after each
        // notification. It returns false only if done still fails when the 5 s run out.
        std::unique_lock<std::mutex> hold(lock);
        return arrived.wait_for(hold, std::chrono::seconds(5), [&] { return done(batches); });
    }
};

// Walks the path first, with a true flag. A nonzero walk result gives -1, the same "no watch"
// value the tests check with ASSERT_GE(…, 0). Otherwise it returns whatever id watcher.add gives.
int watchOf(FolderWatcher& watcher, const std::string& path) {
    ZK::Platform::WalkedPath folder;
    if (folder.walk(path, true) != 0)
        return -1;
    return watcher.add(folder);
}

// True if any change in any batch matches kind, name and newName exactly. newName defaults to
// empty, so a plain created, changed or deleted change only matches when it carries no new name.
bool holds(const std::vector<FolderWatchBatch>& batches, const char* kind, const std::string& name,
           const std::string& newName = std::string()) {
    for (const FolderWatchBatch& batch : batches)
        for (const FolderChange& change : batch.changes)
            if (std::string(change.kind) == kind && change.name == name && change.newName == newName)
                return true;
    return false;
}

TEST(FolderWatch, ChangesArriveCoalescedWithTheirKinds) {
    ZK::Test::TempDir folder;
    // Written before the watch starts, so the only event "old" can produce is its deletion.
    folder.write("old", "x");
    Delivered delivered;
    FolderWatcher watcher([&](const FolderWatchBatch& batch) { delivered.add(batch); }, [] {});
    const int watch = watchOf(watcher, folder.path());
    ASSERT_GE(watch, 0);
    folder.write("made", "1");
    // A rename must come through as a single "renamed" change, with name "made" and newName
    // "renamed".
    ASSERT_EQ(std::rename(folder.file("made").c_str(), folder.file("renamed").c_str()), 0);
    folder.write("renamed", "22");
    ASSERT_EQ(::unlink(folder.file("old").c_str()), 0);
    for (int number = 0; number < 50; ++number)
        folder.write("burst" + std::to_string(number), "y");
    // burst49 is the last file written. The wait ends once its creation arrives, and the earlier
    // changes are then checked in what has already been delivered.
    ASSERT_TRUE(delivered.waitFor(
        [](const std::vector<FolderWatchBatch>& batches) { return holds(batches, "created", "burst49"); }));
    // Held while the batches are read, because the watcher may still deliver on its own thread.
    std::lock_guard<std::mutex> hold(delivered.lock);
    EXPECT_TRUE(holds(delivered.batches, "created", "made"));
    EXPECT_TRUE(holds(delivered.batches, "renamed", "made", "renamed"));
    EXPECT_TRUE(holds(delivered.batches, "changed", "renamed"));
    EXPECT_TRUE(holds(delivered.batches, "deleted", "old"));
    // 54 changes in far fewer batches (a batch waits 50 ms for more).
    EXPECT_LT(delivered.batches.size(), 20u);
    // Every batch must carry the id that add returned and must not be marked as overflowed.
    for (const FolderWatchBatch& batch : delivered.batches) {
        EXPECT_EQ(batch.watch, watch);
        EXPECT_FALSE(batch.overflow);
    }
}

// Removing a watched folder must end its watch with a batch whose ended field is set.
TEST(FolderWatch, ARemovedFolderEndsItsWatch) {
    ZK::Test::TempDir parent;
    const std::string gone = parent.file("gone");
    ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
    Delivered delivered;
    FolderWatcher watcher([&](const FolderWatchBatch& batch) { delivered.add(batch); }, [] {});
    ASSERT_GE(watchOf(watcher, gone), 0);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    ASSERT_TRUE(delivered.waitFor([](const std::vector<FolderWatchBatch>& batches) {
        return !batches.empty() && batches.back().ended != nullptr;
    }));
    // Three coalesce windows give any late, second end a chance to arrive before the count below
    // checks that there is exactly one.
    std::this_thread::sleep_for(FolderWatcher::CoalesceWindow * 3);
    std::lock_guard<std::mutex> hold(delivered.lock);
    EXPECT_STREQ(delivered.batches.back().ended, "removed");
    EXPECT_EQ(std::count_if(delivered.batches.begin(), delivered.batches.end(),
                            [](const FolderWatchBatch& batch) { return batch.ended != nullptr; }),
              1);
}

// One thread keeps creating and deleting a file across six folders. Meanwhile three threads add
// watches round-robin and remove only the even-round ones, so a folder can be added again while an
// earlier watch of it is still live.
TEST(FolderWatch, WatchesComeAndGoFromThreadsWhileFoldersChange) {
    ZK::Test::TempDir root;
    std::vector<std::string> folders;
    for (int number = 0; number < 6; ++number) {
        folders.push_back(root.file("f" + std::to_string(number)));
        ASSERT_EQ(::mkdir(folders.back().c_str(), 0755), 0);
    }
    std::atomic<int> batches{0}, sweeps{0};
    std::atomic<bool> stop{false};
    {
        FolderWatcher watcher([&](const FolderWatchBatch&) { ++batches; }, [&] { ++sweeps; });
        std::thread changer([&] {
            // Runs until stop is set. Each round touches the next folder in turn, so all six keep
            // changing whatever is being watched.
            for (int round = 0; !stop; ++round) {
                const std::string file = folders[round % folders.size()] + "/item";
                std::FILE* made = std::fopen(file.c_str(), "w");
                if (made)
                    std::fclose(made);
                ::unlink(file.c_str());
            }
        });
        std::vector<std::thread> users;
        for (int user = 0; user < 3; ++user) {
            users.emplace_back([&, user] {
                for (int round = 0; round < 60; ++round) {
                    const int watch = watchOf(watcher, folders[(user + round) % folders.size()]);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    // Watches from odd rounds are kept, so the watcher still holds live watches
                    // when it is destroyed at the end of the scope.
                    if (watch >= 0 && round % 2 == 0)
                        watcher.remove(watch);
                }
            });
        }
        for (std::thread& user : users)
            user.join();
        // Lets pending batches be delivered before the changer stops.
        std::this_thread::sleep_for(FolderWatcher::CoalesceWindow * 3);
        stop = true;
        changer.join();
        // The watcher goes while events may still arrive.
    }
    // Only checks that some batch arrived. What the test mainly looks for is races, reported by
    // ThreadSanitizer.
    EXPECT_GT(batches.load(), 0);
}

} // namespace
