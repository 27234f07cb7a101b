#pragma once

#include <ZKFramework/Core/ServerResourceHandlerBase.h>

#include <string>

// The "content" resource: `GET /content/<path>` sends the file
// `<root>/<path>`, with `<path>` percent-decoded, through a job. Paths that could leave the
// root are refused. /content/zkf/client.js is the framework's browser client
// module, whatever the root holds.
class ContentResource : public ZK::ServerResourceHandlerBase {
public:
    // Serves the files below root.
    explicit ContentResource(const std::string& root) : _root(root) {}

    std::uint16_t handle(const RefPtr<ZK::ServerRequest>& request) override;
    // "content".
    const char* getName() override { return "content"; }

private:
    std::string _root;
};
