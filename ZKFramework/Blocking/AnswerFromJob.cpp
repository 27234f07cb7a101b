#include <ZKFramework/Blocking/AnswerFromJob.h>

#include <ZKFramework/Core/ServerRequest.h>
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

} // namespace

std::uint16_t answerFromJob(const RefPtr<ServerRequest>& request, BlockingWorkPool& pool,
                            std::function<Answer()> work, WorkKind kind) {
    auto slot = std::make_shared<AnswerSlot>(request->getWriter());
    const std::chrono::milliseconds deadline = pool.getLimits().deadline;
    BlockingWorkPool::Work job;
    if (kind == WorkKind::Change)
        job.order = request->getConnection();
    job.run = [slot, work = std::move(work)] {
        Answer answer;
        try {
            answer = work();
        } catch (const Platform::CallRefused& refused) {
            // Aborted work was answered by whoever aborted it.
            if (refused.reason != Platform::CallRefused::Aborted)
                slot->deliver(refusedCallAnswer(refused.mountPoint,
                                                refused.reason == Platform::CallRefused::MountStuck));
            return;
        } catch (...) {
            slot->deliver(Answer::error(500));
            throw;
        }
        slot->deliver(answer);
    };
    job.giveUp = [slot, deadline](const BlockingWorkPool::GiveUp& why) {
        if (why.reason == BlockingWorkPool::GiveUp::Stopping)
            slot->deliver(Answer::error(503, "The server is stopping"));
        else if (!why.mount.empty())
            slot->deliver(refusedCallAnswer(why.mount, true));
        else if (!why.started)
            slot->deliver(Answer::error(503, "The server is busy: the work waited " + seconds(deadline) +
                                                 " for a file-system worker; try again in a moment"));
        else
            slot->deliver(
                Answer::error(504, "The work took longer than " + seconds(deadline) + " and was stopped"));
    };
    const BlockingWorkPool::Refusal refused = pool.submit(std::move(job));
    if (refused != BlockingWorkPool::Refusal::None)
        slot->deliver(refusal(refused));
    return 0;
}

} // namespace ZK
