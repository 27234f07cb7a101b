#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ZK {

// Outcome of a job's run, also passed to onFinished.
enum class JobResult : std::int32_t {
    Success = 0,
    Aborted = 1,
    Failed = 2,  // also what a job holds before it has run
    Rejected = 3 // refused by a manager that is shutting down (onFinished only)
};

// The standard pool and strand names.
constexpr const char* kDefaultPool = "pool.default";
constexpr const char* kPriorityPool = "pool.priority";
constexpr const char* kUIPool = "pool.ui";
constexpr const char* kNoStrand = "strand.none";
constexpr const char* kServiceStrand = "strand.job.service";

// Whether a job's strand name means that it runs on no strand.
inline bool isNoStrand(const std::string& strandName) {
    return strandName.empty() || strandName == std::string_view(kNoStrand);
}

} // namespace ZK
