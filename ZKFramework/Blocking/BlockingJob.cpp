#include <ZKFramework/Blocking/BlockingJob.h>

namespace ZK {

void BlockingJob::cancel() {
    abort();
    BlockingWorkPool::Canceller cancel;
    {
        std::lock_guard<std::mutex> lock(_cancelLock);
        _cancelled = true;
        cancel = _cancel;
    }
    // Outside the lock: giving up calls onGivenUp.
    if (cancel)
        cancel();
}

void BlockingJob::setCanceller(BlockingWorkPool::Canceller cancel) {
    bool cancelled;
    {
        std::lock_guard<std::mutex> lock(_cancelLock);
        _cancel = cancel;
        cancelled = _cancelled;
    }
    // Cancelled while it was being queued.
    if (cancelled)
        cancel();
}

} // namespace ZK
