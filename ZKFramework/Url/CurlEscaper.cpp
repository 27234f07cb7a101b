#include "Url/CurlEscaper.h"

#include <curl/curl.h>

#include <climits>
#include <cstring>

namespace ZK {

namespace {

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
    curl_free(result);
    return true;
}

} // namespace

CurlEscaper::CurlEscaper() : _handle(curl_easy_init()) {}

CurlEscaper& CurlEscaper::forThisThread() {
    thread_local CurlEscaper escaper;
    return escaper;
}

bool CurlEscaper::ready() {
    // A handle that could not be made is tried again on the next use.
    if (_handle == nullptr) {
        _handle = curl_easy_init();
    }
    return _handle != nullptr;
}

CurlEscaper::~CurlEscaper() {
    if (_handle != nullptr) {
        curl_easy_cleanup(_handle);
    }
}

bool CurlEscaper::escape(const std::string& piece, std::string& out) {
    return convert(ready(), piece, out, [this, &piece](int size, int& length) {
        char* escaped = curl_easy_escape(_handle, piece.data(), size);
        length = escaped == nullptr ? 0 : static_cast<int>(std::strlen(escaped));
        return escaped;
    });
}

bool CurlEscaper::unescape(const std::string& piece, std::string& out) {
    return convert(ready(), piece, out, [this, &piece](int size, int& length) {
        return curl_easy_unescape(_handle, piece.data(), size, &length);
    });
}

} // namespace ZK
