#include "Blocking/AnswerFromJob.h"

#include "Core/ServerRequest.h"
#include "Utf8.h"

#include <memory>

namespace ZK {

namespace {

std::string seconds(std::chrono::milliseconds time) {
    const auto whole = time.count() / 1000;
    return whole * 1000 == time.count() ? std::to_string(whole) + " s" : std::to_string(time.count()) + " ms";
}

Answer notAnswering(const std::string& mount) {
    return Answer::error(504, "The file system at " +
                                  (mount.empty() ? std::string("this path") : toValidUtf8(mount)) +
                                  " is not answering");
}

Answer refusal(BlockingWorkPool::Refusal refusal, const std::string& mount) {
    switch (refusal) {
    case BlockingWorkPool::Refusal::MountStuck:
        return notAnswering(mount);
    case BlockingWorkPool::Refusal::AllStuck:
        return Answer::error(503,
                             "Every file-system worker is waiting for a file system that is not answering");
    case BlockingWorkPool::Refusal::Full:
        return Answer::error(503, "Too much file-system work is waiting");
    default:
        return Answer::error(503, "The server is stopping");
    }
}

} // namespace

std::uint16_t answerFromJob(const RefPtr<ServerRequest>& request, BlockingWorkPool& pool,
                            const std::string& path, std::function<Answer()> work) {
    auto slot = std::make_shared<AnswerSlot>(request->getWriter());
    const std::chrono::milliseconds deadline = pool.getLimits().deadline;
    BlockingWorkPool::Work job;
    job.path = path;
    job.run = [slot, work = std::move(work)] {
        Answer answer;
        try {
            answer = work();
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
            slot->deliver(notAnswering(why.mount));
        else
            slot->deliver(Answer::error(504, "No answer from the file system within " + seconds(deadline)));
    };
    std::string mount;
    const BlockingWorkPool::Refusal refused = pool.submit(std::move(job), &mount);
    if (refused != BlockingWorkPool::Refusal::None)
        slot->deliver(refusal(refused, mount));
    return 0;
}

} // namespace ZK
