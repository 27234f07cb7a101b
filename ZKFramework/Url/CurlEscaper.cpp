#include <ZKFramework/Url/CurlEscaper.h>

#include <ZKFramework/Platform/SharedLibrary.h>

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace ZK {

namespace {

// The libcurl calls the conversions use. libcurl and the libraries it pulls
// in cost a process several megabytes once mapped, so it is loaded when a
// conversion first needs it; a server that never converts a path never maps
// it.
struct CurlCalls {
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_escape) easyEscape = nullptr;
    decltype(&curl_easy_unescape) easyUnescape = nullptr;
    decltype(&curl_free) free = nullptr;

    // The calls, or null when the library or one of them cannot be found
    // (every conversion then fails as if libcurl had no memory left).
    static const CurlCalls* get() {
        static const CurlCalls* const calls = []() -> const CurlCalls* {
            static Platform::SharedLibrary library("libcurl.so.4");
            static CurlCalls found;
            const bool complete = library.find("curl_easy_init", found.easyInit) &&
                                  library.find("curl_easy_cleanup", found.easyCleanup) &&
                                  library.find("curl_easy_escape", found.easyEscape) &&
                                  library.find("curl_easy_unescape", found.easyUnescape) &&
                                  library.find("curl_free", found.free);
            return complete ? &found : nullptr;
        }();
        return calls;
    }
};

// A new easy handle, or null when libcurl is missing or made none.
void* newHandle() {
    const CurlCalls* calls = CurlCalls::get();
    return calls == nullptr ? nullptr : calls->easyInit();
}

// Runs one libcurl conversion of piece and takes over the string it returns.
// libcurl measures a zero length with strlen, so an empty piece is answered
// here; a piece beyond int's range cannot be passed at all.
template <typename Conversion>
bool convert(bool ready, const std::string& piece, std::string& out, Conversion conversion) {
    if (piece.empty()) {
        out.clear();
        return true;
    }
    if (!ready || piece.size() > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    int length = 0;
    char* result = conversion(static_cast<int>(piece.size()), length);
    if (result == nullptr) {
        return false;
    }
    out.assign(result, static_cast<size_t>(length));
    CurlCalls::get()->free(result);
    return true;
}

// Bytes libcurl's escape keeps as they are: a piece of these alone is its
// own escape, so libcurl is not needed (nor loaded) for it.
bool isKeptByEscape(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

} // namespace

// The handle is made on the first conversion that needs libcurl.
CurlEscaper::CurlEscaper() : _handle(nullptr) {}

CurlEscaper& CurlEscaper::forThisThread() {
    thread_local CurlEscaper escaper;
    return escaper;
}

bool CurlEscaper::ready() {
    // A handle that could not be made is tried again on the next use.
    if (_handle == nullptr) {
        _handle = newHandle();
    }
    return _handle != nullptr;
}

CurlEscaper::~CurlEscaper() {
    if (_handle != nullptr) {
        CurlCalls::get()->easyCleanup(_handle);
    }
}

bool CurlEscaper::escape(const std::string& piece, std::string& out) {
    if (std::all_of(piece.begin(), piece.end(), isKeptByEscape)) {
        out = piece;
        return true;
    }
    return convert(ready(), piece, out, [this, &piece](int size, int& length) {
        char* escaped = CurlCalls::get()->easyEscape(_handle, piece.data(), size);
        length = escaped == nullptr ? 0 : static_cast<int>(std::strlen(escaped));
        return escaped;
    });
}

bool CurlEscaper::unescape(const std::string& piece, std::string& out) {
    // Only "%" and two hex digits change; a piece without "%" is its own result.
    if (piece.find('%') == std::string::npos) {
        out = piece;
        return true;
    }
    return convert(ready(), piece, out, [this, &piece](int size, int& length) {
        return CurlCalls::get()->easyUnescape(_handle, piece.data(), size, &length);
    });
}

} // namespace ZK
