#include <ZKFramework/Jobs/detail/UIJobPool.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/Jobs/Job.h>

#include <boost/asio/post.hpp>
#include <chrono>

namespace ZK::detail {

UIJobPool::UIJobPool(JobManager* manager, const std::string& name) : JobPool(manager, name) {}

Platform::UINT UIJobPool::wakeUpMessage() {
    static const Platform::UINT message = Platform::RegisterWindowMessage("COM_VANTREL_JOB_UI");
    return message;
}

void UIJobPool::post(const RefPtr<Job>& job, std::uint32_t delayMS) {
    ZK_ASSERT(delayMS == 0);
    // One handler per job: the UI thread runs one per wake-up message.
    postHandler(job, 0);
    wakeUIThread();
}

void UIJobPool::postOnStrand(const RefPtr<Job>& job, const std::string& strandName, std::uint32_t delayMS) {
    ZK_ASSERT(delayMS == 0);
    // The UI thread alone runs these jobs, so they never overlap anyway. A
    // real strand would run every handler it holds in one go, breaking the
    // rule of one job per wake-up message (and leaving later messages to wait
    // for jobs that already ran).
    boost::asio::post(*_queue, [this, job = RefPtr<Job>(job), name = std::string(strandName)] {
        execute(job, name.c_str());
    });
    wakeUIThread();
}

void UIJobPool::wakeUIThread() {
    // Without a window nothing wakes the UI thread; the job waits in the queue.
    if (Platform::HWND window = _window.load())
        Platform::PostMessage(window, wakeUpMessage(), 0, 0);
}

void UIJobPool::runOne() {
    if (!_queue)
        return;
    // A stopped queue, or one without work, makes run_one_for return 0 at once.
    while (!_queue->stopped())
        if (_queue->run_one_for(std::chrono::milliseconds(500)) > 0)
            return;
}

} // namespace ZK::detail
