// Feeds arbitrary bytes through the step from a WebSocket message to a
// request, as the server takes every message a client sends. Checks what
// must hold whatever arrives: a message is a request, an attach or dropped
// with a reason, and a request's URL starts with the server's.
#include <ZKFramework/WebsocketServer/WebsocketServerRequest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

const std::string BaseUrl = "ws://localhost:9002";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string payload(reinterpret_cast<const char*>(data), size);
    std::string reason;
    RefPtr<ZK::WebsocketServerRequest> request = ZK::WebsocketServerRequest::parse(payload, BaseUrl, reason);
    if (!request.isValid()) {
        require(!reason.empty(), "a dropped message has a reason");
        return 0;
    }
    if (request->isAttach())
        return 0;
    require(request->getUrl().toString().compare(0, BaseUrl.size(), BaseUrl) == 0,
            "the URL starts with the server's");
    return 0;
}
