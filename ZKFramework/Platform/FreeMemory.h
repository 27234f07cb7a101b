#pragma once

#include <cstddef>

namespace ZK::Platform {

// Has the allocator give every block of at least `bytes` a mapping of its
// own, handed back to the system when the block is freed (glibc's
// M_MMAP_THRESHOLD). Setting it also stops glibc from raising that
// threshold, and the trim threshold with it, after a large block is freed:
// otherwise one 15 MiB request body leaves some 32 MiB with the arena of the
// thread that read it, which malloc_trim does not give back. Call once, at
// start.
void mapLargeBlocksApart(std::size_t bytes);

} // namespace ZK::Platform
