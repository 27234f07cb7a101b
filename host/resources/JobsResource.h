#pragma once

#include "resources/HostResource.h"

#include <cstdint>
#include <functional>
#include <memory>

class CopyJobTable;
class Serializable;

// "jobs": POST copy {"from", "to", "websocketId", "overwrite"} starts a copy
// job and answers {"job": n}; its events go to the client attached under
// websocketId only. DELETE n aborts job n.
class JobsResource : public HostResource {
public:
    using EventSender =
        std::function<void(const char* name, Serializable* payload, std::int64_t websocketId)>;

    JobsResource(const AccessToken& token, EventSender sendEventTo);
    ~JobsResource() override;

    // Aborts every copy and waits for them to end, so none raises an event
    // later; true when all ended in time.
    bool abortAll();

protected:
    std::uint16_t handleAuthorized(const RefPtr<ZK::ServerRequest>& request) override;

private:
    std::uint16_t startCopy(const RefPtr<ZK::ServerRequest>& request);
    std::uint16_t abortJob(const std::string& segment, const RefPtr<ZK::ServerRequest>& request);

    EventSender _sendEventTo;
    std::shared_ptr<CopyJobTable> _jobs;
};
