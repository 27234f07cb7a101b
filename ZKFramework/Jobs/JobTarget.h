#pragma once

#include <cstdint>
#include <string>

namespace ZK {

// Where a submission or adoption sends a job: a pool and a strand of it (the
// job's own where none is named) and a delay. It points at the caller's
// names, so it lives no longer than the call it is passed to.
struct JobTarget {
    // The job's own pool and strand.
    JobTarget(std::uint32_t delay = 0) : delayMS(delay) {}
    // The named pool, the job's own strand.
    JobTarget(const std::string& poolName, std::uint32_t delay) : pool(&poolName), delayMS(delay) {}
    // A strand of the named pool.
    JobTarget(const std::string& poolName, const std::string& strandName, std::uint32_t delay)
        : pool(&poolName), strand(&strandName), delayMS(delay) {}

    // Null: the job's own.
    const std::string* pool = nullptr;
    // Null: the job's own.
    const std::string* strand = nullptr;
    // How long to wait before the job is queued, in ms.
    std::uint32_t delayMS = 0;
};

} // namespace ZK
