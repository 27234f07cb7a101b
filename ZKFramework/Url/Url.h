#pragma once

#include <ZKFramework/Url/UrlException.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct http_parser_url;

namespace ZK {

// How local paths are written. Windows: a drive ("C:\dir\f") or a server path
// ("\\server\share\f"), separated by backslashes. Native: the platform's own
// form, on Linux an absolute POSIX path ("/home/me/f").
enum class PathStyle { Native, Windows };

// A URL value: the text, plus its components parsed on first use.
//
// Thread safety: a Url is used by one thread at a time (a request's Url moves
// from the I/O thread to a job worker through the job queue). Beyond that,
// the lazily created parse result is published through an atomic pointer, so
// concurrent const calls on one Url are safe as well: a racing first access
// parses twice and keeps one result. Assignment, like any non-const call,
// must not overlap other calls on the same object.
class Url {
public:
    Url();
    // Throws UrlException when text lacks "://"; stores it with the first
    // ":///" replaced by "://localhost/".
    explicit Url(std::string text);
    // Copies take the text only; the copy parses on its own first access.
    Url(const Url& other);
    // Takes other's text and parts.
    Url(Url&& other) noexcept;
    // Copies other.
    Url& operator=(const Url& other);
    // Takes other's text and parts.
    Url& operator=(Url&& other) noexcept;
    ~Url();

    // The URL's text.
    const std::string& toString() const { return _text; }
    // The URL's text.
    operator const std::string&() const { return _text; }
    // Whether the URL is empty.
    bool empty() const { return _text.empty(); }

    // The file URL of a local path; throws UrlException when the path holds
    // "://", gives an empty Url for a path without a root (relative path).
    static Url fromLocalPath(const std::string& path, PathStyle style = PathStyle::Native);
    // "file://localhost" followed by a resource path beginning with "/".
    static Url fromUrlPath(const std::string& path);

    // Component accessors: each writes the component (empty when absent) into
    // out; when the text does not parse at all, out is left as it was.
    void getScheme(std::string& out) const;
    // The host.
    void getHost(std::string& out) const;
    // 0 when absent or when the text does not parse.
    uint16_t getPort() const;
    // The path, as written (percent-encoded).
    void getPath(std::string& out) const;
    // The path, percent-decoded.
    void getDecodedPath(std::string& out) const;
    // The query, without "?".
    void getQuery(std::string& out) const;
    // The fragment, without "#".
    void getFragment(std::string& out) const;
    // The path of a URL nested in this URL's path, else the path itself.
    void getInnerPath(std::string& out) const;

    // Replaces segments by the pieces of the (decoded) path between "/"
    // characters, empty pieces kept; an empty path or "/" leaves it unchanged.
    void getPathSegments(std::vector<std::string>& segments, bool decode) const;
    // Fills params from the query (name=value pieces split at "&"; the last
    // occurrence of a name wins) and returns the number of entries.
    size_t getQueryParameters(std::map<std::string, std::string>& params, bool decode) const;

    // True when the lower-cased text contains "file://".
    bool isFileUrl() const;
    // The local path of a file URL. An empty Url gives an empty path; a URL
    // that is not a file URL leaves out untouched.
    void toLocalPath(std::string& out, PathStyle style = PathStyle::Native) const;

    // Converts a resource path through "file://localhost" + path; false when
    // that fails.
    static bool urlPathToLocalPath(const std::string& path, std::string& out,
                                   PathStyle style = PathStyle::Native);
    // Percent-encodes every byte but ASCII letters and digits ("%" and two
    // upper-case hex digits).
    static void encodeUrl(const std::string& in, std::string& out);
    // Replaces each "%" and two hex digits by that byte; anything else,
    // "+" included, is copied unchanged.
    static void decodeUrl(const std::string& in, std::string& out);
    // Replaces the first occurrence of find, if any.
    static void replaceFirst(std::string& text, const std::string& find, const std::string& replacement);
    // Replaces everything before the last "/" by newBeginning.
    static void replaceBeforeLastSlash(std::string& text, const std::string& newBeginning);

private:
    // The parse result, created on first use; null when the text did not
    // parse (the next access tries again).
    const http_parser_url* parsed() const;
    // Writes one component (an http-parser field number) into out.
    void getComponent(int field, std::string& out) const;
    // The path into path; false when the text does not parse.
    bool getParsedPath(std::string& path) const;
    // Where the path lies in the text (length 0 when there is none); false
    // when the text does not parse.
    bool findPath(const char*& path, size_t& length) const;
    void discardParseResult();

    std::string _text;
    mutable std::atomic<http_parser_url*> _parsed{nullptr};
};

} // namespace ZK
