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
// The pool of priority jobs and finish steps (one thread).
constexpr const char* kPriorityPool = "pool.priority";
// The UI thread's pool.
constexpr const char* kUIPool = "pool.ui";
// No strand.
constexpr const char* kNoStrand = "strand.none";
// The strand of every job's finish step.
constexpr const char* kServiceStrand = "strand.job.service";

// Whether name is text; the lengths are compared first, so the usual
// mismatch costs no character comparison.
inline bool isName(const std::string& name, std::string_view text) {
    return name.size() == text.size() &&
           std::char_traits<char>::compare(name.data(), text.data(), text.size()) == 0;
}

// Whether a job's strand name means that it runs on no strand.
inline bool isNoStrand(const std::string& strandName) {
    return strandName.empty() || isName(strandName, kNoStrand);
}

} // namespace ZK
