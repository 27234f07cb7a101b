#pragma once

#include <ZKFramework/Jobs/detail/JobPool.h>
#include <ZKFramework/Platform/MessageWindow.h>

#include <atomic>

namespace ZK::detail {

// A pool without threads whose queue is drained on the UI thread: every post
// sends the registered message "COM_VANTREL_JOB_UI" to the UI window, and the
// window procedure answers each such message with one runOne().
// Invariants: every post queues exactly one handler (no hand-off queue, no
// strand) and sends exactly one message, so the UI thread runs UI jobs in
// message order, one per message; delays are refused.
class UIJobPool : public JobPool {
public:
    UIJobPool(JobManager* manager, const std::string& name);

    void setWindow(Platform::HWND window) { _window.store(window); }
    // Runs exactly one queued handler on the calling thread, waiting for one
    // if none is ready; nothing when the queue is stopped or has no work.
    void runOne();

    // Delays are not allowed on the UI pool (debug assertion "delayMS == 0").
    void post(const RefPtr<Job>& job, std::uint32_t delayMS) override;
    void postOnStrand(const RefPtr<Job>& job, const std::string& strandName, std::uint32_t delayMS) override;

    // The number registered for "COM_VANTREL_JOB_UI".
    static Platform::UINT wakeUpMessage();

private:
    void wakeUIThread();

    std::atomic<Platform::HWND> _window{nullptr};
};

} // namespace ZK::detail
