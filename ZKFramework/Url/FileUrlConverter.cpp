#include <ZKFramework/Url/FileUrlConverter.h>

#include <ZKFramework/Url/CurlEscaper.h>
#include <ZKFramework/Url/UrlText.h>

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <vector>

namespace ZK {

namespace {

// Appends "/" and the escaped form of every non-empty piece of rest. "&" is
// kept readable: libcurl writes it as "%26", and every "%" in its output
// starts a triplet, so each "%26" found is an escaped "&". A piece libcurl
// cannot escape is left out; the result says whether that happened.
bool appendEscapedPieces(const std::string& rest, char separator, std::string& urlText) {
    CurlEscaper& escaper = CurlEscaper::forThisThread();
    std::string escaped;
    bool complete = true;
    for (const std::string& piece : splitAt(rest, separator)) {
        if (piece.empty()) {
            continue;
        }
        if (!escaper.escape(piece, escaped)) {
            complete = false;
            continue;
        }
        for (size_t at = escaped.find("%26"); at != std::string::npos; at = escaped.find("%26", at + 1)) {
            escaped.replace(at, 3, "&");
        }
        urlText += '/';
        urlText += escaped;
    }
    return complete;
}

// Where the first of the markers occurs in text, npos when none does.
size_t findFirstOf(const std::string& text, const char* first, const char* second) {
    return std::min(text.find(first), text.find(second));
}

} // namespace

bool FileUrlConverter::fromWindowsPath(const std::string& path, std::string& urlText) {
    std::string root;
    std::string rest;
    const size_t colon = path.find(':');
    if (colon != std::string::npos) {
        root = path.substr(0, colon + 1);
        rest = path.substr(colon + 1);
    } else if (boost::algorithm::starts_with(path, "\\\\")) {
        const size_t backslash = path.find('\\', 2);
        if (backslash == std::string::npos) {
            root = path.substr(2);
        } else {
            root = path.substr(2, backslash - 2);
            rest = path.substr(backslash + 1);
        }
    } else {
        return false;
    }
    urlText = std::string(LocalhostFileUrl) + "/" + root;
    appendEscapedPieces(rest, '\\', urlText);
    return true;
}

bool FileUrlConverter::fromNativePath(const std::string& path, std::string& urlText) {
    if (!boost::algorithm::starts_with(path, "/")) {
        return false;
    }
    // A left-out piece would name another file, so it fails the conversion.
    urlText = LocalhostFileUrl;
    if (!appendEscapedPieces(path, '/', urlText)) {
        urlText.clear();
        return false;
    }
    if (urlText.size() == sizeof(LocalhostFileUrl) - 1) {
        urlText += '/';
    }
    return true;
}

void FileUrlConverter::toWindowsPath(const std::string& urlText, std::string& path) {
    path.clear();
    std::string part = urlText;
    size_t at = urlText.find("file:///");
    if (at != std::string::npos) {
        part = urlText.substr(at + 8);
    } else if ((at = urlText.find("localhost/")) != std::string::npos) {
        part = urlText.substr(at + 10);
        // A slash before any drive colon ("C:/" or "C%3A/") ends a server name.
        const size_t slash = part.find('/');
        if (slash != std::string::npos && slash < findFirstOf(part, "%3A/", ":/")) {
            path = "\\\\";
        }
    }
    CurlEscaper& escaper = CurlEscaper::forThisThread();
    std::string decoded;
    bool first = true;
    for (const std::string& piece : splitAt(part, '/')) {
        if (piece.empty() || !escaper.unescape(piece, decoded)) {
            continue;
        }
        if (!first) {
            path += '\\';
        }
        // The piece ends at a decoded zero byte.
        path += decoded.c_str();
        first = false;
    }
}

bool FileUrlConverter::toNativePath(const std::string& urlText, std::string& path) {
    path.clear();
    const size_t schemeLength = sizeof("file://") - 1;
    if (!boost::algorithm::istarts_with(urlText, "file://")) {
        return false;
    }
    const size_t pathStart = std::min(urlText.find('/', schemeLength), urlText.size());
    const std::string host = urlText.substr(schemeLength, pathStart - schemeLength);
    if (!host.empty() && !boost::algorithm::iequals(host, "localhost")) {
        return false;
    }
    const size_t pathEnd = std::min(urlText.find_first_of("?#", pathStart), urlText.size());
    CurlEscaper& escaper = CurlEscaper::forThisThread();
    std::string decoded;
    std::string result;
    for (const std::string& piece : splitAt(urlText.substr(pathStart, pathEnd - pathStart), '/')) {
        if (piece.empty()) {
            continue;
        }
        if (!escaper.unescape(piece, decoded) ||
            decoded.find_first_of(std::string("/\0", 2)) != std::string::npos) {
            return false;
        }
        result += '/';
        result += decoded;
    }
    path = result.empty() ? "/" : result;
    return true;
}

} // namespace ZK
