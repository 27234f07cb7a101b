/*
 * Lifts the soft descriptor limit to the hard limit when it is below it, returning 1024 when the
 * limits cannot be read and 2^20 when the limit is unlimited.
 */
#include <ZKFramework/Platform/OpenFileLimit.h>

#include <sys/resource.h>

namespace ZK::Platform {

std::size_t raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(1) << 20
                                           : static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace ZK::Platform
