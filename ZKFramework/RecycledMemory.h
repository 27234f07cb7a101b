#pragma once

#include <cstddef>

namespace ZK {

// Small blocks that are made on one thread and freed on another (a job and
// its reference count: made by the submitter, freed after the finish step)
// cost the general allocator a lock and shared cache lines each time. These
// functions keep freed blocks in a per-thread cache by size class; a thread
// whose cache overflows hands a batch to a shared depot, from which a thread
// whose cache ran dry takes one, so a block crosses threads a batch at a time.
// Blocks larger than kLargestRecycled bytes, and every block in a build with
// AddressSanitizer (whose own allocator must see each use after free), go to
// operator new and delete. Safe from any thread, also while threads exit.
namespace RecycledMemory {

// Blocks up to this size are recycled; larger ones come from the heap.
constexpr std::size_t kLargestRecycled = 512;

// Memory for size bytes, aligned as operator new aligns it.
void* allocate(std::size_t size);
// Frees what allocate returned for the same size; null does nothing.
void deallocate(void* block, std::size_t size) noexcept;

} // namespace RecycledMemory

// A standard allocator over RecycledMemory, for containers whose nodes are
// made on one thread and freed on another.
template <class T> struct RecyclingAllocator {
    // The type allocated.
    using value_type = T;

    RecyclingAllocator() = default;
    // Allocators of any type share the caches.
    template <class U> RecyclingAllocator(const RecyclingAllocator<U>&) {}

    // Room for count objects.
    T* allocate(std::size_t count) { return static_cast<T*>(RecycledMemory::allocate(count * sizeof(T))); }
    // Gives room back, to the calling thread's cache.
    void deallocate(T* memory, std::size_t count) noexcept {
        RecycledMemory::deallocate(memory, count * sizeof(T));
    }

    // Any two are interchangeable.
    template <class U> bool operator==(const RecyclingAllocator<U>&) const { return true; }
    // Any two are interchangeable.
    template <class U> bool operator!=(const RecyclingAllocator<U>&) const { return false; }
};

} // namespace ZK
