/*
 * Runs each probe's path walk on a detached helper thread that shares a Helper with the LinkProbe
 * through a shared pointer, so either side can outlive the other. The caller posts the link and
 * waits on the condition variable up to the deadline; in time, it copies the result, otherwise it
 * marks the helper ending and left in the kernel and drops its reference, so the next probe starts
 * a fresh helper. leftBehind counts helpers abandoned this way until their walk returns.
 */
#include <ZKFramework/Platform/LinkProbe.h>

#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/PathWalk.h>
#include <ZKFramework/Platform/ThreadName.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ZK::Platform {

namespace {
std::atomic<unsigned> leftBehind{0};
}

struct LinkProbe::Helper {
    std::mutex lock;
    std::condition_variable changed;
    std::string link;
    bool asked = false;
    bool answered = false;
    bool ending = false;
    bool leftInKernel = false;
    Outcome outcome = Outcome::Missing;
    PathStatus status;

    static void loop(const std::shared_ptr<Helper>& helper) {
        setCurrentThreadName("zk.linkprobe");
        std::unique_lock<std::mutex> held(helper->lock);
        for (;;) {
            helper->changed.wait(held, [&] { return helper->ending || helper->asked; });
            if (helper->ending)
                return;
            helper->asked = false;
            const std::string link = helper->link;
            // The walk runs unlocked, so a probe that times out can still take the lock to mark
            // the helper abandoned.
            held.unlock();
            PathStatus status;
            Outcome outcome = Outcome::Missing;
            try {
                WalkedPath target;
                if (target.walk(link, true) == 0 && target.status(status))
                    outcome = Outcome::Answered;
            } catch (const CallRefused&) {
                // A refused call counts as not answering rather than missing.
                outcome = Outcome::NotAnswering;
            }
            held.lock();
            helper->status = status;
            helper->outcome = outcome;
            helper->answered = true;
            // An abandoned helper exits after its walk and uncounts itself; nobody waits for its
            // answer.
            if (helper->leftInKernel) {
                --leftBehind;
                return;
            }
            helper->changed.notify_all();
        }
    }
};

unsigned LinkProbe::helpersLeftBehind() {
    return leftBehind.load();
}

LinkProbe::LinkProbe(std::chrono::milliseconds deadline) : _deadline(deadline) {}

LinkProbe::~LinkProbe() {
    if (!_helper)
        return;
    std::lock_guard<std::mutex> held(_helper->lock);
    _helper->ending = true;
    _helper->changed.notify_all();
}

LinkProbe::Outcome LinkProbe::probe(const std::string& link, PathStatus& status) {
    if (!_helper) {
        _helper = std::make_shared<Helper>();
        std::thread(Helper::loop, _helper).detach();
    }
    std::unique_lock<std::mutex> held(_helper->lock);
    _helper->link = link;
    _helper->asked = true;
    _helper->answered = false;
    _helper->changed.notify_all();
    // answered is cleared above, so an answer to an earlier probe cannot satisfy this wait.
    if (!_helper->changed.wait_for(held, _deadline, [this] { return _helper->answered; })) {
        // Left to finish in the kernel; it ends once its call returns.
        _helper->ending = true;
        _helper->leftInKernel = true;
        ++leftBehind;
        held.unlock();
        _helper.reset();
        return Outcome::NotAnswering;
    }
    status = _helper->status;
    return _helper->outcome;
}

} // namespace ZK::Platform
