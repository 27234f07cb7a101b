/*
 * Gives each thread its own identifier, made on its first call and deleted when that thread exits.
 */
#include <ZKFramework/Jobs/detail/JobThreadIdentifier.h>

#include <memory>

namespace ZK::detail {

JobThreadIdentifier* JobThreadIdentifier::current() {
    thread_local std::unique_ptr<JobThreadIdentifier> identifier(new JobThreadIdentifier);
    return identifier.get();
}

} // namespace ZK::detail
