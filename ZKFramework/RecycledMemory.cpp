#include <ZKFramework/RecycledMemory.h>

#include <atomic>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZK_RECYCLE_MEMORY 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_RECYCLE_MEMORY 0
#endif
#endif
#ifndef ZK_RECYCLE_MEMORY
#define ZK_RECYCLE_MEMORY 1
#endif

namespace ZK {
namespace RecycledMemory {
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClassCount = kLargestRecycled / kGranule;
// Blocks moved between a thread and the depot at once.
constexpr std::size_t kBatchSize = 64;
// A thread keeps at most this many free blocks of a class...
constexpr std::size_t kThreadLimit = 2 * kBatchSize;
// ...and the depot this many bytes over all classes; beyond that blocks go
// back to the heap. One bound for all lets the few classes in use (jobs,
// counts, queue entries) keep a burst's worth each, where a bound per class
// sent most of a burst back through the heap, whose frees on the service
// thread then contend with the submitter's allocations for the arena lock.
constexpr std::size_t kDepotBytes = 16 * 1024 * 1024;

// A free block links to the next free block through its first word, and the
// first block of a batch in the depot to the next batch through its second.
struct FreeBlock {
    FreeBlock* next;
    FreeBlock* nextBatch;
};
static_assert(sizeof(FreeBlock) <= kGranule, "a free block must fit the smallest class");

std::size_t classOf(std::size_t size) {
    return size == 0 ? 0 : (size - 1) / kGranule;
}

std::size_t blockSize(std::size_t sizeClass) {
    return (sizeClass + 1) * kGranule;
}

std::size_t batchBytes(std::size_t sizeClass) {
    return kBatchSize * blockSize(sizeClass);
}

void freeChain(FreeBlock* block) {
    while (block) {
        FreeBlock* next = block->next;
        ::operator delete(block);
        block = next;
    }
}

// Full batches waiting for a thread that needs blocks. Never destroyed:
// threads may free blocks after static destruction has begun. In a burst
// (many jobs made before any is freed) it is empty for the maker and full for
// the freer: the counts, read without the lock, spare both the lock.
class Depot {
public:
    // A batch of kBatchSize blocks, or null when there is none.
    FreeBlock* take(std::size_t sizeClass) {
        if (_counts[sizeClass].load(std::memory_order_relaxed) == 0)
            return nullptr;
        std::lock_guard<std::mutex> lock(_lock);
        FreeBlock* batch = _batches[sizeClass];
        if (batch) {
            _batches[sizeClass] = batch->nextBatch;
            _counts[sizeClass].store(_counts[sizeClass].load(std::memory_order_relaxed) - 1,
                                     std::memory_order_relaxed);
            _bytes.store(_bytes.load(std::memory_order_relaxed) - batchBytes(sizeClass),
                         std::memory_order_relaxed);
        }
        return batch;
    }
    bool isFull(std::size_t sizeClass) const {
        return _bytes.load(std::memory_order_relaxed) + batchBytes(sizeClass) > kDepotBytes;
    }
    void give(FreeBlock* batch, std::size_t sizeClass) {
        {
            std::lock_guard<std::mutex> lock(_lock);
            const std::size_t bytes = _bytes.load(std::memory_order_relaxed);
            if (bytes + batchBytes(sizeClass) <= kDepotBytes) {
                batch->nextBatch = _batches[sizeClass];
                _batches[sizeClass] = batch;
                _counts[sizeClass].store(_counts[sizeClass].load(std::memory_order_relaxed) + 1,
                                         std::memory_order_relaxed);
                _bytes.store(bytes + batchBytes(sizeClass), std::memory_order_relaxed);
                return;
            }
        }
        freeChain(batch);
    }

private:
    std::mutex _lock;
    FreeBlock* _batches[kClassCount] = {};
    std::atomic<std::size_t> _counts[kClassCount] = {};
    // What all batches hold together.
    std::atomic<std::size_t> _bytes{0};
};

Depot& depot() {
    static Depot* instance = new Depot;
    return *instance;
}

// Trivially destructible, so it stays usable while the thread's other
// thread-local objects are destroyed (they may free blocks).
struct ThreadCache {
    FreeBlock* heads[kClassCount];
    std::size_t counts[kClassCount];
    bool closed;
};
thread_local ThreadCache cache;

// Frees the cache's blocks to the heap when its thread ends (not to the
// depot, which may outlive every thread that could take them); blocks freed
// after that go straight back to the heap too.
struct ThreadCacheCloser {
    ~ThreadCacheCloser() {
        cache.closed = true;
        for (std::size_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass) {
            freeChain(cache.heads[sizeClass]);
            cache.heads[sizeClass] = nullptr;
            cache.counts[sizeClass] = 0;
        }
    }
    bool armed = false;
};
thread_local ThreadCacheCloser closer;

} // namespace

void* allocate(std::size_t size) {
    if (!ZK_RECYCLE_MEMORY || size > kLargestRecycled)
        return ::operator new(size);
    // Every block of a class has the class's size, wherever it is freed.
    const std::size_t sizeClass = classOf(size);
    FreeBlock*& head = cache.heads[sizeClass];
    if (!head) {
        if (cache.closed)
            return ::operator new(blockSize(sizeClass));
        closer.armed = true; // the thread's cache is flushed when it ends
        head = depot().take(sizeClass);
        if (!head)
            return ::operator new(blockSize(sizeClass));
        cache.counts[sizeClass] = kBatchSize;
    }
    FreeBlock* block = head;
    head = block->next;
    --cache.counts[sizeClass];
    // A recycled block was last written by the thread that freed it, often
    // long ago: fetched now, the next one of this size is at hand when the
    // next allocation reads its link and its new owner fills it.
    __builtin_prefetch(head, 1);
    return block;
}

void deallocate(void* memory, std::size_t size) noexcept {
    if (!memory)
        return;
    if (!ZK_RECYCLE_MEMORY || size > kLargestRecycled) {
        ::operator delete(memory);
        return;
    }
    const std::size_t sizeClass = classOf(size);
    if (cache.closed) {
        ::operator delete(memory);
        return;
    }
    std::size_t& count = cache.counts[sizeClass];
    if (count == 0)
        closer.armed = true;
    // The cache is full and the depot too: the block goes back to the heap.
    if (count + 1 == kThreadLimit && depot().isFull(sizeClass)) {
        ::operator delete(memory);
        return;
    }
    FreeBlock* block = static_cast<FreeBlock*>(memory);
    FreeBlock*& head = cache.heads[sizeClass];
    block->next = head;
    head = block;
    if (++count < kThreadLimit)
        return;
    // Keep the newest blocks (warm in this thread's cache); pass a batch on.
    FreeBlock* last = head;
    for (std::size_t i = 1; i < kThreadLimit - kBatchSize; ++i)
        last = last->next;
    FreeBlock* batch = last->next;
    last->next = nullptr;
    count = kThreadLimit - kBatchSize;
    depot().give(batch, sizeClass);
}

} // namespace RecycledMemory
} // namespace ZK
