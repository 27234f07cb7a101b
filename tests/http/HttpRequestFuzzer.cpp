// Feeds arbitrary bytes through the HTTP request path as a connection does:
// the parser in reads of varying size, the head checks (Host and Origin, the
// declared body) once the head is complete, and the request handed over,
// with its URL, once it is complete. Checks what must hold whatever arrives.
#include <ZKFramework/HttpServer/HttpRequestParser.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using ZK::HttpRequestParser;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// Small limits, so that inputs reach them.
const std::size_t MaxHead = 2048;
const std::size_t MaxBody = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the size of the reads.
    const std::size_t readSize = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    HttpRequestParser parser(MaxHead, MaxBody);
    std::size_t offset = 0;
    bool headChecked = false;
    while (offset < length) {
        const std::size_t piece = std::min(readSize, length - offset);
        std::size_t consumed = 0;
        const HttpRequestParser::Progress progress = parser.parse(bytes + offset, piece, consumed);
        require(consumed <= piece, "consumed within the read");
        require(parser.bodyBytes() <= MaxBody, "body within its limit");
        switch (progress) {
        case HttpRequestParser::Progress::NeedMore:
            require(consumed == piece, "every byte taken while more is needed");
            break;
        case HttpRequestParser::Progress::HeadComplete: {
            require(!headChecked, "one head per request");
            headChecked = true;
            const int refusal = parser.headRefusal(9002);
            require(refusal == 0 || refusal == 400 || refusal == 403, "a head is refused 400 or 403");
            if (refusal != 0)
                return 0;
            break;
        }
        case HttpRequestParser::Progress::RequestComplete: {
            require(headChecked, "the head is checked before the request completes");
            std::unique_ptr<ZK::HttpServerRequest> request = parser.takeRequest("http://localhost:9002");
            require(request == nullptr || request->getBody().size() <= MaxBody,
                    "a handed-over body within its limit");
            require(parser.parse(bytes, length, consumed) == HttpRequestParser::Progress::RequestComplete &&
                        consumed == 0,
                    "nothing parsed after the request");
            return 0;
        }
        case HttpRequestParser::Progress::Malformed:
        case HttpRequestParser::Progress::TooLarge:
            require(parser.parse(bytes, length, consumed) == progress && consumed == 0,
                    "nothing parsed after a refusal");
            return 0;
        }
        offset += consumed;
    }
    return 0;
}
