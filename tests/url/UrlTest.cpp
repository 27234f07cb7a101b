/*
 * Unit tests for Url. They cover component accessors, construction rules, rewriting an empty file
 * host to localhost, and the outputs left by text the parser rejects. They also cover copies and
 * moves, concurrent first access, path segments, decoded and inner paths, query parameters,
 * percent coding, the string helpers, isFileUrl and fromUrlPath. Most tests run tables under
 * SCOPED_TRACE, and outputs are prefilled with stale or keep values to show whether each accessor
 * wrote them.
 */
#include <ZKFramework/Url/Url.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using ZK::Url;
using ZK::UrlException;
using Segments = std::vector<std::string>;
using Params = std::map<std::string, std::string>;

// A port of 0 stands for a URL with no port.
struct Components {
    std::string scheme, host, path, query, fragment;
    uint16_t port;
};

// The strings start as prefill, so a test can tell an accessor that wrote an empty value from one
// that wrote nothing.
Components componentsOf(const Url& url, const std::string& prefill = "") {
    Components c{prefill, prefill, prefill, prefill, prefill, 0};
    url.getScheme(c.scheme);
    url.getHost(c.host);
    url.getPath(c.path);
    url.getQuery(c.query);
    url.getFragment(c.fragment);
    c.port = url.getPort();
    return c;
}

void expectComponents(const Components& actual, const Components& expected) {
    EXPECT_EQ(actual.scheme, expected.scheme);
    EXPECT_EQ(actual.host, expected.host);
    EXPECT_EQ(actual.port, expected.port);
    EXPECT_EQ(actual.path, expected.path);
    EXPECT_EQ(actual.query, expected.query);
    EXPECT_EQ(actual.fragment, expected.fragment);
}

TEST(Url, ComponentsOfAbsoluteUrls) {
    const struct {
        const char* text;
        Components expected;
    } cases[] = {
        {"http://localhost:8080/api/files?x=1#top", {"http", "localhost", "/api/files", "x=1", "top", 8080}},
        {"pipe://localhost/files", {"pipe", "localhost", "/files", "", "", 0}},
        {"ws://localhost:9002/files?a=1&b", {"ws", "localhost", "/files", "a=1&b", "", 9002}},
        {"http://[::1]:65535/", {"http", "::1", "/", "", "", 65535}},
        {"http://localhost:8080", {"http", "localhost", "", "", "", 8080}},
        {"file:///C:/x", {"file", "localhost", "/C:/x", "", "", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Present or absent, every component overwrites what the caller held.
        expectComponents(componentsOf(Url(c.text), "stale"), c.expected);
    }
}

TEST(Url, ConstructionNeedsSchemeSeparatorAndNormalisesEmptyHost) {
    // Texts without ://, including a scheme with a single slash, throw. A malformed text that does
    // contain :// still constructs, as the next test shows.
    for (const char* text : {"", "/a/b", "localhost:8080/x", "http:/x", "file:/C:/x"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Url{text}, UrlException);
    }
    EXPECT_EQ(Url("file:///C:/x").toString(), "file://localhost/C:/x");
    // Only the first occurrence is replaced.
    EXPECT_EQ(Url("file:///a/http:///b").toString(), "file://localhost/a/http:///b");
    EXPECT_EQ(Url("http://h/p").toString(), "http://h/p");
    EXPECT_TRUE(Url().empty());
    const Url url("pipe://localhost/x");
    // Url converts implicitly to its text as a const string reference.
    const std::string& text = url;
    EXPECT_EQ(text, "pipe://localhost/x");
}

TEST(Url, TextTheParserRejectsLeavesOutputsAlone) {
    // An overlong text, a space in the host, a port above 65535, and an empty scheme and host all
    // construct but parse to nothing. Each accessor then leaves its output alone, and
    // getQueryParameters clears the map and returns 0.
    const std::string tooLong = "http://localhost/" + std::string(70000, 'a');
    for (const std::string text : {"http://local host/", "http://localhost:99999/", "://", tooLong.c_str()}) {
        SCOPED_TRACE(text.substr(0, 40));
        const Url url(text);
        expectComponents(componentsOf(url, "keep"), {"keep", "keep", "keep", "keep", "keep", 0});
        std::string out = "keep";
        url.getDecodedPath(out);
        url.getInnerPath(out);
        EXPECT_EQ(out, "keep");
        Segments segments{"keep"};
        url.getPathSegments(segments, true);
        EXPECT_EQ(segments, Segments{"keep"});
        Params params{{"keep", "1"}};
        EXPECT_EQ(url.getQueryParameters(params, true), 0u);
        EXPECT_TRUE(params.empty());
    }
}

TEST(Url, EmptyUrlHasNoComponents) {
    expectComponents(componentsOf(Url(), "keep"), {"keep", "keep", "keep", "keep", "keep", 0});
}

// Both sources are parsed before copying. The test then checks that copy construction, copy
// assignment, move construction and move assignment each carry the source's components rather than
// the target's earlier ones.
TEST(Url, CopiesAndAssignmentsNeverKeepAnotherTextsComponents) {
    Url a("http://first:1/a?x#f");
    Url b("ws://second:2/b");
    std::string host;
    a.getHost(host); // parse both before copying
    b.getHost(host);

    Url copy(a);
    copy.getHost(host);
    EXPECT_EQ(host, "first");

    copy = b;
    expectComponents(componentsOf(copy), {"ws", "second", "/b", "", "", 2});

    Url moved(std::move(copy));
    expectComponents(componentsOf(moved), {"ws", "second", "/b", "", "", 2});

    moved = Url("pipe://third/c");
    expectComponents(componentsOf(moved), {"pipe", "third", "/c", "", "", 0});
    moved = a;
    expectComponents(componentsOf(moved), {"http", "first", "/a", "x", "f", 1});
}

// Four threads read a freshly built Url at once, and all must see the same parsed path and port;
// twenty rounds give a race more chances to show.
TEST(Url, ConcurrentFirstAccessParsesSafely) {
    for (int round = 0; round < 20; ++round) {
        const Url url("http://localhost:8080/api/files?x=1#top");
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i) {
            readers.emplace_back([&url] {
                std::string path;
                url.getPath(path);
                EXPECT_EQ(path, "/api/files");
                EXPECT_EQ(url.getPort(), 8080);
            });
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
    }
}

TEST(Url, PathSegments) {
    // Raw segments keep the empty pieces from doubled or trailing slashes, and the query never
    // enters a segment.
    const struct {
        const char* text;
        bool decode;
        Segments expected;
    } cases[] = {
        {"http://h/a%20b/c", true, {"a b", "c"}},
        {"http://h/a%20b/c", false, {"a%20b", "c"}},
        // Decoding comes before splitting, so an encoded slash separates.
        {"http://h/a%2Fb", true, {"a", "b"}},
        {"http://h/a%2Fb", false, {"a%2Fb"}},
        {"http://h/a//b/", false, {"a", "", "b", ""}},
        {"http://h/content/index.html?x=1", true, {"content", "index.html"}},
        {"http://h//", false, {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.decode ? " decoded" : " raw"));
        Segments segments{"old", "contents", "replaced"};
        Url(c.text).getPathSegments(segments, c.decode);
        EXPECT_EQ(segments, c.expected);
    }
}

// For the root, a missing path, or a query with no path, the list keeps its earlier contents
// instead of being cleared.
TEST(Url, PathSegmentsLeaveListAloneForRootOrMissingPath) {
    for (const char* text : {"http://h/", "http://h:80", "http://h?x=1"}) {
        for (const bool decode : {true, false}) {
            SCOPED_TRACE(text);
            Segments segments{"keep"};
            Url(text).getPathSegments(segments, decode);
            EXPECT_EQ(segments, Segments{"keep"});
        }
    }
}

TEST(Url, DecodedAndInnerPaths) {
    std::string path;
    // Incomplete or invalid escapes such as %zz and a trailing % are kept as written.
    Url("http://h/a%20b/%zz/100%").getDecodedPath(path);
    EXPECT_EQ(path, "/a b/%zz/100%");

    const struct {
        const char* text;
        // Only the first case holds an embedded file URL, whose own path is returned; the other
        // two paths come back unchanged.
        const char* inner;
    } cases[] = {
        {"http://h/volumes/file://localhost/media/usb", "/media/usb"},
        {"http://h/plain/path", "/plain/path"},
        {"http://h/odd://", "/odd://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string inner = "stale";
        Url(c.text).getInnerPath(inner);
        EXPECT_EQ(inner, c.inner);
    }
}

TEST(Url, QueryParameters) {
    // A later duplicate name overwrites an earlier one, and a piece without = has an empty value.
    // Extra leading question marks are skipped, and an empty piece between ampersands becomes an
    // empty name. Decoding turns escapes into bytes but leaves + alone.
    const struct {
        const char* text;
        bool decode;
        Params expected;
    } cases[] = {
        {"http://h/p?a=1&b=x%26y&a=2&flag", true, {{"a", "2"}, {"b", "x&y"}, {"flag", ""}}},
        {"http://h/p?a=1&b=x%26y&a=2&flag", false, {{"a", "2"}, {"b", "x%26y"}, {"flag", ""}}},
        // Any piece that does not split into exactly two parts is a name.
        {"http://h/p?a=b=c&=v&e=", false, {{"a=b=c", ""}, {"", "v"}, {"e", ""}}},
        {"http://h/p?n%20m=v%3D1+2", true, {{"n m", "v=1+2"}}},
        {"http://h/p??x=1", false, {{"x", "1"}}},
        {"http://h/p?a&&b", false, {{"a", ""}, {"", ""}, {"b", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Params params{{"stale", "entry"}};
        EXPECT_EQ(Url(c.text).getQueryParameters(params, c.decode), c.expected.size());
        EXPECT_EQ(params, c.expected);
    }
    // No query, an empty query, and a query of only question marks each clear the map and return
    // 0.
    for (const char* text : {"http://h/p", "http://h/p?", "http://h/p??"}) {
        SCOPED_TRACE(text);
        Params params{{"stale", "entry"}};
        EXPECT_EQ(Url(text).getQueryParameters(params, true), 0u);
        EXPECT_TRUE(params.empty());
    }
}

TEST(Url, EncodeUrlEscapesAllButLettersAndDigits) {
    // Unreserved punctuation such as - . _ ~ is encoded too, with upper-case hex digits.
    const struct {
        std::string in, out;
    } cases[] = {
        {"a-b c", "a%2Db%20c"},
        {"AZaz09", "AZaz09"},
        {"-._~/", "%2D%2E%5F%7E%2F"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("\0\xFF", 2), "%00%FF"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        Url::encodeUrl(c.in, out);
        EXPECT_EQ(out, c.out);
    }
}

TEST(Url, DecodeUrlReplacesOnlyCompleteEscapes) {
    // A % counts only when two hex digits of either case follow; in %%41 the second escape decodes
    // and the first % stays.
    const struct {
        std::string in, out;
    } cases[] = {
        {"100%", "100%"}, {"%zz", "%zz"},   {"%4", "%4"},
        {"%4g", "%4g"},   {"a+b", "a+b"},   {"%41%6a", "Aj"},
        {"%%41", "%A"},   {"%2F%2f", "//"}, {"%00x", std::string("\0x", 2)},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string out = "stale";
        Url::decodeUrl(c.in, out);
        EXPECT_EQ(out, c.out);
    }
}

// Encoding every byte value from 0 to 255 and decoding the result in place must restore the
// original 256 bytes.
TEST(Url, EncodeThenDecodeGivesEveryByteBack) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        all += static_cast<char>(byte);
    }
    std::string encoded;
    Url::encodeUrl(all, encoded);
    // In-place use of the same string is allowed.
    Url::decodeUrl(encoded, encoded);
    EXPECT_EQ(encoded, all);
}

TEST(Url, ReplaceFirstAndBeforeLastSlash) {
    // An empty find string or no match leaves the text unchanged, and an empty replacement deletes
    // the first match.
    const struct {
        std::string text, find, replacement, expected;
    } replacements[] = {
        {"a:///b:///c", ":///", "://localhost/", "a://localhost/b:///c"},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},
        {"aaa", "a", "", "aa"},
    };
    for (auto c : replacements) {
        Url::replaceFirst(c.text, c.find, c.replacement);
        EXPECT_EQ(c.text, c.expected);
    }
    const struct {
        // Everything before the last slash is replaced by beginning, and text without a slash is
        // unchanged.
        std::string text, beginning, expected;
    } slashes[] = {
        {"http://old:1/dir/file.txt", "http://new:2", "http://new:2/file.txt"},
        {"/file", "base", "base/file"},
        {"noslash", "base", "noslash"},
        {"dir/", "x", "x/"},
    };
    for (auto c : slashes) {
        Url::replaceBeforeLastSlash(c.text, c.beginning);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(Url, IsFileUrlLooksAnywhereIgnoringCase) {
    EXPECT_TRUE(Url("file:///C:/x").isFileUrl());
    EXPECT_TRUE(Url("FILE://LOCALHOST/x").isFileUrl());
    EXPECT_TRUE(Url("http://h/?u=File://x").isFileUrl());
    EXPECT_FALSE(Url("http://h/file:/x").isFileUrl());
    EXPECT_FALSE(Url().isFileUrl());
}

TEST(Url, FromUrlPathBuildsLocalhostFileUrl) {
    const Url url = Url::fromUrlPath("/content/a%20b/index.html?v=1");
    EXPECT_EQ(url.toString(), "file://localhost/content/a%20b/index.html?v=1");
    Segments segments;
    url.getPathSegments(segments, true);
    EXPECT_EQ(segments, (Segments{"content", "a b", "index.html"}));
}

} // namespace
