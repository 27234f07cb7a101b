#include "Url/CurlEscaper.h"

#include <curl/curl.h>

#include <climits>

namespace ZK {

CurlEscaper::CurlEscaper() : _handle(curl_easy_init()) {}

CurlEscaper::~CurlEscaper() {
    if (_handle != nullptr) {
        curl_easy_cleanup(_handle);
    }
}

bool CurlEscaper::escape(const std::string& piece, std::string& out) {
    // libcurl measures a zero length with strlen, so an empty piece is
    // answered here; a piece beyond int's range cannot be passed at all.
    if (piece.empty()) {
        out.clear();
        return true;
    }
    if (_handle == nullptr || piece.size() > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    char* escaped = curl_easy_escape(_handle, piece.data(), static_cast<int>(piece.size()));
    if (escaped == nullptr) {
        return false;
    }
    out.assign(escaped);
    curl_free(escaped);
    return true;
}

bool CurlEscaper::unescape(const std::string& piece, std::string& out) {
    if (piece.empty()) {
        out.clear();
        return true;
    }
    if (_handle == nullptr || piece.size() > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    int length = 0;
    char* decoded = curl_easy_unescape(_handle, piece.data(), static_cast<int>(piece.size()), &length);
    if (decoded == nullptr) {
        return false;
    }
    out.assign(decoded, static_cast<size_t>(length));
    curl_free(decoded);
    return true;
}

} // namespace ZK
