#pragma once

#include "resources/HostResource.h"

#include <cstdint>
#include <memory>

class JobTable;

namespace ZK {
class EventOutlet;
}

// "jobs": POST copy {"from", "to", "websocketId", "overwrite"} starts a copy
// job and answers {"job": n}; its events go to the client attached under
// websocketId only. POST transfer {"sources", "target", "mode", "conflict",
// "websocketId"} starts a TransferJob (copy or move of many items into a
// folder); POST n/answer {"choice", "forAll"} answers its "job.conflict". DELETE n cancels job n at once (its
// slot goes to the next copy even while its thread is held in a file system that does not answer). The copy's
// checks and the copies run on the file-system pool, the copies as jobs without deadline, two at a time.
class JobsResource : public HostResource {
public:
    JobsResource(const AccessToken& token, ZK::BlockingWorkPool& fileWork,
                 std::shared_ptr<ZK::EventOutlet> events);
    ~JobsResource() override;

    // Aborts every copy and waits a moment for them to end; false when some
    // are still in a call that has not returned (they are left behind, and
    // their events go nowhere once the server has stopped).
    bool abortAll();

protected:
    std::uint16_t handleAuthorized(const RefPtr<ZK::ServerRequest>& request) override;

private:
    std::uint16_t startCopy(const RefPtr<ZK::ServerRequest>& request);
    std::uint16_t startTransfer(const RefPtr<ZK::ServerRequest>& request);
    std::uint16_t answerConflict(const std::string& segment, const RefPtr<ZK::ServerRequest>& request);
    std::uint16_t abortJob(const std::string& segment, const RefPtr<ZK::ServerRequest>& request);

    std::shared_ptr<ZK::EventOutlet> _events;
    std::shared_ptr<JobTable> _jobs;
};
