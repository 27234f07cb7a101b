/*
 * Passes the size straight to glibc's mmap threshold through mallopt.
 */
#include <ZKFramework/Platform/FreeMemory.h>

#include <malloc.h>

namespace ZK::Platform {

void mapLargeBlocksApart(std::size_t bytes) {
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
}

} // namespace ZK::Platform
