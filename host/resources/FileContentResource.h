#pragma once

#include <ZKFramework/Blocking/BlockingWorkPool.h>
#include <ZKFramework/Core/ServerResourceHandlerBase.h>

// "files/content": GET ?path=P hands file P out as a download over HTTP,
// read on the file-system pool as the client takes it (no size bound): its
// content type guessed from its name and first bytes, "Content-Disposition:
// attachment" with its name, "Accept-Ranges: bytes", and for a Range of one
// part 206 with Content-Range (416 for one outside the file). A folder, a
// FIFO, a device or anything else that is no regular file is refused (400),
// as is a request over a transport that cannot stream files. Its parent,
// "files", has checked the token (a page's link proof included).
class FileContentResource : public ZK::ServerResourceHandlerBase {
public:
    // Opens and reads the files on the workers of fileWork.
    explicit FileContentResource(ZK::BlockingWorkPool& fileWork) : _pool(fileWork) {}
    const char* getName() override { return "content"; }
    std::uint16_t handleGet(const RefPtr<ZK::ServerRequest>& request) override;

private:
    ZK::BlockingWorkPool& _pool;
};
