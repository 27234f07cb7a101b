// Feeds arbitrary text to Url parsing, the accessors and both path styles'
// conversions, and checks the round trips that must hold.
#include <ZKFramework/Url/Url.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using ZK::PathStyle;
using ZK::Url;
using ZK::UrlException;

// Writes the broken invariant to stderr and aborts, which the fuzzing engine records as a crash
// for this input.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// Splits text at separator and drops empty pieces; "//a//b/" with '/' gives a and b. The loop runs
// while start <= size so the piece after the last separator is seen, and start = end + 1 then
// passes the end and stops it.
std::vector<std::string> nonEmptyPieces(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// Calls each accessor so the fuzzer reaches their parsing. It checks that raw segments joined with
// slashes equal the path without its leading slash, that the count returned equals the map size,
// and that a copy reports the same path.
void exerciseAccessors(const Url& url) {
    std::string scheme, host, path, decodedPath, query, fragment, inner, local;
    url.getScheme(scheme);
    url.getHost(host);
    url.getPath(path);
    url.getDecodedPath(decodedPath);
    url.getQuery(query);
    url.getFragment(fragment);
    url.getInnerPath(inner);
    static_cast<void>(url.getPort());
    static_cast<void>(url.isFileUrl());

    std::vector<std::string> segments;
    url.getPathSegments(segments, false);
    // Paths of length 0 or 1 are skipped because a root or missing path leaves the segment list as
    // it was.
    if (path.size() > 1) {
        std::string joined;
        for (size_t i = 0; i < segments.size(); ++i) {
            joined += (i == 0 ? "" : "/") + segments[i];
        }
        require(joined == path.substr(1), "raw segments rejoin to the path");
    }
    url.getPathSegments(segments, true);

    std::map<std::string, std::string> params;
    require(url.getQueryParameters(params, false) == params.size(), "parameter count");
    url.getQueryParameters(params, true);

    url.toLocalPath(local, PathStyle::Windows);
    url.toLocalPath(local, PathStyle::Native);

    const Url copy(url);
    std::string copiedPath;
    copy.getPath(copiedPath);
    require(copiedPath == path, "a copy has the same path");
}

// Decoding the encoding must restore any text. Decoding raw text must never lengthen it, because
// each complete escape shrinks three bytes to one and other bytes stay.
void checkPercentCoding(const std::string& text) {
    std::string encoded, decoded;
    Url::encodeUrl(text, encoded);
    Url::decodeUrl(encoded, decoded);
    require(decoded == text, "decodeUrl undoes encodeUrl");
    Url::decodeUrl(text, decoded);
    require(decoded.size() <= text.size(), "decoding never grows");
}

// Absolute POSIX paths come back with empty pieces dropped.
void checkNativeRoundTrip(const std::string& path) {
    // Only absolute paths without zero bytes are given a round trip to check.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
        return;
    }
    const Url url = Url::fromLocalPath(path, PathStyle::Native);
    const std::vector<std::string> pieces = nonEmptyPieces(path, '/');
    std::string expected;
    for (const std::string& piece : pieces) {
        expected += "/" + piece;
    }
    std::string back;
    url.toLocalPath(back, PathStyle::Native);
    require(back == (expected.empty() ? "/" : expected), "native path round trip");

    std::vector<std::string> segments;
    url.getPathSegments(segments, true);
    // For "/a//b" the pieces are a and b, and the decoded segments must match them.
    require(pieces.empty() || segments == pieces, "decoded segments are the path's pieces");
}

// Drive paths come back with empty pieces dropped.
void checkWindowsRoundTrip(const std::string& path) {
    const bool drive =
        path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    if (!drive || path.find('\0') != std::string::npos) {
        return;
    }
    std::string expected = path.substr(0, 2);
    for (const std::string& piece : nonEmptyPieces(path.substr(2), '\\')) {
        expected += "\\" + piece;
    }
    std::string back;
    Url::fromLocalPath(path, PathStyle::Windows).toLocalPath(back, PathStyle::Windows);
    require(back == expected, "windows path round trip");
}

} // namespace

// Fuzzing entry point, called once per input. It always returns 0, and broken invariants surface
// through require's abort.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Construction must succeed exactly when the text contains ://, checked from each side by the
    // two require calls.
    try {
        const Url url(text);
        require(text.find("://") != std::string::npos, "constructed without ://");
        exerciseAccessors(url);
    } catch (const UrlException&) {
        require(text.find("://") == std::string::npos, "refused a text with ://");
    }

    // A leading slash turns any input into a URL path, so fromUrlPath and urlPathToLocalPath run
    // on every input.
    exerciseAccessors(Url::fromUrlPath("/" + text));
    std::string local;
    Url::urlPathToLocalPath("/" + text, local, PathStyle::Native);
    Url::urlPathToLocalPath("/" + text, local, PathStyle::Windows);
    checkPercentCoding(text);

    // A text containing :// must be refused by fromLocalPath in both styles.
    if (text.find("://") == std::string::npos) {
        checkNativeRoundTrip(text);
        checkWindowsRoundTrip(text);
        exerciseAccessors(Url::fromLocalPath(text, PathStyle::Windows));
    } else {
        for (const PathStyle style : {PathStyle::Native, PathStyle::Windows}) {
            try {
                Url::fromLocalPath(text, style);
                require(false, "a path with :// converted");
            } catch (const UrlException&) {
            }
        }
    }

    // These helpers are run only for crashes; their results are not checked.
    std::string replaced = text;
    Url::replaceFirst(replaced, ":///", "://localhost/");
    Url::replaceBeforeLastSlash(replaced, "base");
    return 0;
}
