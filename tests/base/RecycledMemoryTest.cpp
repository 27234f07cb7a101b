#include <ZKFramework/RecycledMemory.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Block {
    void* memory;
    std::size_t size;
    unsigned char pattern;
};

// Blocks filled on one thread and checked and freed on another, the way jobs
// and their counts travel. A block handed out twice while still in use would
// show another block's pattern.
TEST(RecycledMemory, BlocksMadeAndFreedOnDifferentThreadsNeverOverlap) {
    const std::size_t sizes[] = {1, 4, 16, 17, 100, 512, 513, 4096};
    constexpr int kProducers = 3;
    constexpr int kBlocksEach = 20000;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Block> handedOver;
    int producersLeft = kProducers;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kBlocksEach; ++i) {
                const std::size_t size = sizes[(i + p) % std::size(sizes)];
                const unsigned char pattern = static_cast<unsigned char>(i * kProducers + p);
                void* memory = ZK::RecycledMemory::allocate(size);
                std::memset(memory, pattern, size);
                std::lock_guard<std::mutex> guard(lock);
                handedOver.push_back({memory, size, pattern});
                changed.notify_one();
            }
            std::lock_guard<std::mutex> guard(lock);
            --producersLeft;
            changed.notify_one();
        });
    }
    int corrupted = 0;
    std::thread consumer([&] {
        std::vector<Block> held;
        for (;;) {
            Block block;
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return !handedOver.empty() || producersLeft == 0; });
                if (handedOver.empty())
                    break;
                block = handedOver.front();
                handedOver.pop_front();
            }
            // Keep some blocks alive a while, so live and recycled blocks mix.
            held.push_back(block);
            if (held.size() < 300)
                continue;
            for (const Block& old : held) {
                const auto* bytes = static_cast<const unsigned char*>(old.memory);
                for (std::size_t i = 0; i < old.size; ++i)
                    if (bytes[i] != old.pattern) {
                        ++corrupted;
                        break;
                    }
                ZK::RecycledMemory::deallocate(old.memory, old.size);
            }
            held.clear();
        }
        for (const Block& old : held)
            ZK::RecycledMemory::deallocate(old.memory, old.size);
    });
    for (std::thread& producer : producers)
        producer.join();
    consumer.join();
    EXPECT_EQ(corrupted, 0);
    ZK::RecycledMemory::deallocate(nullptr, 16); // nothing
}

// A burst larger than the shared depot keeps (more than 16 MiB of blocks made
// on one thread and freed on another): the freer's overflow goes back to the
// heap, and a second burst gets every block exactly once.
TEST(RecycledMemory, BurstBeyondTheDepotBoundIsReusedWithoutOverlap) {
    constexpr std::size_t kSize = 512;
    constexpr std::size_t kBlocks = 40000;
    std::vector<void*> blocks(kBlocks);
    auto makeAll = [&] {
        for (std::size_t i = 0; i < kBlocks; ++i) {
            blocks[i] = ZK::RecycledMemory::allocate(kSize);
            std::memcpy(blocks[i], &i, sizeof i);
        }
    };
    auto checkAndFreeAll = [&] {
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kBlocks; ++i) {
            std::size_t stored;
            std::memcpy(&stored, blocks[i], sizeof stored);
            wrong += stored != i;
            ZK::RecycledMemory::deallocate(blocks[i], kSize);
        }
        return wrong;
    };
    for (int round = 0; round < 2; ++round) {
        std::thread maker(makeAll);
        maker.join();
        std::size_t wrong = 0;
        std::thread freer([&] { wrong = checkAndFreeAll(); });
        freer.join();
        EXPECT_EQ(wrong, 0u) << "round " << round;
    }
}

} // namespace
