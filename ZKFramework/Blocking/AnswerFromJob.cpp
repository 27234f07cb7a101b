#include <ZKFramework/Blocking/AnswerFromJob.h>

#include <ZKFramework/Blocking/BlockingJob.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Utf8.h>

#include <memory>

namespace ZK {

namespace {

std::string seconds(std::chrono::milliseconds time) {
    const auto whole = time.count() / 1000;
    return whole * 1000 == time.count() ? std::to_string(whole) + " s" : std::to_string(time.count()) + " ms";
}

std::string mountText(const std::string& mount) {
    return mount.empty() ? std::string("this path") : toValidUtf8(mount);
}

Answer refusal(BlockingWorkPool::Refusal refusal) {
    switch (refusal) {
    case BlockingWorkPool::Refusal::AllStuck:
        return Answer::error(503, "Every file-system worker is waiting for a file system that is not "
                                  "answering: try again later");
    case BlockingWorkPool::Refusal::Full:
        return Answer::error(503, "Too much file-system work is waiting: try again in a moment");
    default:
        return Answer::error(503, "The server is stopping");
    }
}

// A call into the file system at mountPoint refused: it is stuck, or slow.
Answer refusedCallAnswer(const std::string& mountPoint, bool stuck) {
    if (stuck)
        return Answer::error(504, "The file system at " + mountText(mountPoint) + " is not answering");
    return Answer::error(503, "The file system at " + mountText(mountPoint) +
                                  " is slow to answer: try again in a moment");
}

// The job behind answerFromJob: its run answers the request, and so does
// whatever ends it first (the pool giving up, a refusal, its finish step
// when the manager rejected it).
class AnswerJob : public BlockingJob {
public:
    AnswerJob(std::shared_ptr<AnswerSlot> slot, std::function<Answer()> work,
              std::chrono::milliseconds deadline, LateOutcome late)
        : _slot(std::move(slot)), _work(std::move(work)), _deadline(deadline), _late(std::move(late)) {}

    const char* getName() const override { return "AnswerJob"; }

    JobResult run() override {
        Answer answer;
        try {
            answer = _work();
        } catch (const Platform::CallRefused& refused) {
            // Aborted work was answered by whoever aborted it.
            if (refused.reason != Platform::CallRefused::Aborted)
                _slot->deliver(refusedCallAnswer(refused.mountPoint,
                                                 refused.reason == Platform::CallRefused::MountStuck));
            return JobResult::Aborted;
        } catch (...) {
            _slot->deliver(Answer::error(500));
            throw;
        }
        // Done after its caller was told it was stopped: the change may have
        // happened all the same, so the caller hears how it ended.
        if (!_slot->deliver(answer) && _late)
            _late(answer);
        return answer.status < 400 ? JobResult::Success : JobResult::Failed;
    }

    void onGivenUp(const BlockingWorkPool::GiveUp& why) override {
        if (why.reason != BlockingWorkPool::GiveUp::Late)
            _slot->deliver(Answer::error(503, "The server is stopping"));
        else if (!why.mount.empty())
            _slot->deliver(refusedCallAnswer(why.mount, true));
        else if (!why.started)
            _slot->deliver(Answer::error(503, "The server is busy: the work waited " + seconds(_deadline) +
                                                  " for a file-system worker; try again in a moment"));
        else
            _slot->deliver(
                Answer::error(504, "The work took longer than " + seconds(_deadline) + " and was stopped"));
    }

    void onRefused(BlockingWorkPool::Refusal why) override { _slot->deliver(refusal(why)); }

    // Rejected by a manager that shuts down: nothing else answered.
    void onFinished(JobResult) override { _slot->deliver(Answer::error(503, "The server is stopping")); }

private:
    const std::shared_ptr<AnswerSlot> _slot;
    const std::function<Answer()> _work;
    const std::chrono::milliseconds _deadline;
    const LateOutcome _late;
};

} // namespace

std::uint16_t answerFromJob(const RefPtr<ServerRequest>& request, BlockingWorkPool& pool,
                            std::function<Answer()> work, WorkKind kind, LateOutcome late) {
    auto slot = std::make_shared<AnswerSlot>(request->getWriter());
    RefPtr<Job> job(new AnswerJob(slot, std::move(work), pool.getLimits().deadline, std::move(late)));
    // A Change waits for the changes of its connection asked for before it.
    const std::string strand = kind == WorkKind::Change
                                   ? "connection." + std::to_string(request->getConnection())
                                   : std::string(kNoStrand);
    if (!JobManager::getInstance().submit(job, pool.jobPool(), strand))
        slot->deliver(Answer::error(503, "The server is stopping"));
    return 0;
}

} // namespace ZK
