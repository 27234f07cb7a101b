// Feeds arbitrary bytes through the IPC service's reading of one message, as
// it takes every message a client sends: 16 bytes are a header, anything
// else (up to its first NUL) a JSON request. Checks what must hold whatever
// arrives: a request's URL starts with the transport's, and its body, when
// there is one, is a JSON object again.
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/PipeServer/IpcHeader.h>
#include <ZKFramework/PipeServer/Win32NamedPipeService.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

const std::string BaseUrl = "pipe://localhost";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The service logs every message it cannot read: keep that off the
    // fuzzer's output.
    require(std::freopen("/dev/null", "w", stdout) != nullptr, "standard output to /dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never started: only its reading of messages is used.
    static const auto service = std::make_shared<ZK::Win32NamedPipeService>("/nonexistent/pipe");
    const char* bytes = reinterpret_cast<const char*>(data);
    if (size == ZK::IpcHeader::kSize) {
        ZK::IpcHeader header;
        const bool magic = header.decode(bytes);
        require(magic == (std::memcmp(bytes, "QVMK", 4) == 0), "the magic decides");
        char encoded[ZK::IpcHeader::kSize];
        header.encode(encoded);
        require(std::memcmp(encoded + 6, bytes + 6, 10) == 0, "code and length survive encoding");
        return 0;
    }
    const std::string text(bytes, ::strnlen(bytes, size));
    RefPtr<ZK::NamedPipeRequest> request = service->ParseRequest(text, BaseUrl);
    if (!request.isValid())
        return 0;
    require(request->getUrl().toString().compare(0, BaseUrl.size(), BaseUrl) == 0,
            "the URL starts with the transport's");
    if (!request->getBody().empty()) {
        json::Object body;
        json::Reader::Read(body, request->getBody());
    }
    return 0;
}
