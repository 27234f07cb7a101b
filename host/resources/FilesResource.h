#pragma once

#include "resources/HostResource.h"

namespace ZK {
class LoggingComponent;
}

// "files": GET ?path=P answers the listing of folder P (each entry's file
// details with "isDirectory" and "isHidden", folders first, then by name) or,
// for a file, its details; POST trash, reveal and open with {"path": P} hand
// the item to the trash or the desktop.
class FilesResource : public HostResource {
public:
    explicit FilesResource(const AccessToken& token);

    std::uint16_t handleGet(const RefPtr<ZK::ServerRequest>& request) override;

    // The string member "path" of the request's JSON body; false when the
    // body has none.
    static bool bodyPath(const ZK::ServerRequest& request, std::string& path);

protected:
    std::uint16_t handleAuthorized(const RefPtr<ZK::ServerRequest>& request) override;

private:
    std::uint16_t handleAction(const std::string& action, const RefPtr<ZK::ServerRequest>& request);
    std::uint16_t replyListing(const RefPtr<ZK::ServerRequest>& request, const std::string& folder);

    ZK::LoggingComponent* _log;
};
