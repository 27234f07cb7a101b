#pragma once

#include "resources/HostResource.h"

// "files": GET ?path=P answers the listing of folder P (each entry's file
// details with "isDirectory" and "isHidden", folders first, then by name) or,
// for a file, its details; with &start=S&count=C, one page of the listing as
// {"total", "start", "items"}. POST trash, reveal and open with {"path": P}
// hand the item to the trash or the desktop. Everything but checking the
// request runs on the file-system pool.
class FilesResource : public HostResource {
public:
    FilesResource(const AccessToken& token, ZK::BlockingWorkPool& fileWork);

    std::uint16_t handleGet(const RefPtr<ZK::ServerRequest>& request) override;

protected:
    std::uint16_t handleAuthorized(const RefPtr<ZK::ServerRequest>& request) override;

private:
    std::uint16_t handleAction(const std::string& action, const RefPtr<ZK::ServerRequest>& request);
};
