/*
 * Checks that HttpSecurityHeaders::addTo rewrites a reply's header list according to its
 * Content-Type. HTML pages, matched regardless of case and of parameters, get Cache-Control set to
 * no-store and get the policy. JSON gets no-store without the policy, SVG gets the policy but
 * keeps its caching, and the other types shown keep their caching. Every expected list ends with
 * the two closing headers, followed by the policy when there is one.
 */
#include <ZKFramework/HttpServer/HttpSecurityHeaders.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

const Headers Closing = {{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}};

// Builds an expected list from the given headers, then Closing, then Content-Security-Policy only
// when policy is non-empty. For example, withClosing({{"Content-Type", "text/css"}}) gives three
// pairs.
Headers withClosing(Headers headers, const std::string& policy = "") {
    headers.insert(headers.end(), Closing.begin(), Closing.end());
    if (!policy.empty())
        headers.emplace_back("Content-Security-Policy", policy);
    return headers;
}

// Each kind of answer: what its headers become.
TEST(HttpSecurityHeaders, AddsWhatEachKindOfAnswerNeeds) {
    const std::string policy = "default-src 'self'; frame-ancestors 'none'";
    const struct {
        const char* what;
        Headers before;
        Headers after;
    } cases[] = {
        {"a page: not kept, with the policy",
         {{"Content-Length", "3"}, {"Content-Type", "text/html"}, {"Cache-Control", "max-age=86400"}},
         withClosing({{"Content-Length", "3"}, {"Content-Type", "text/html"}, {"Cache-Control", "no-store"}},
                     policy)},
        {"a page with parameters, the type in capitals",
         {{"Content-Type", "Text/HTML; charset=utf-8"}},
         withClosing({{"Content-Type", "Text/HTML; charset=utf-8"}, {"Cache-Control", "no-store"}}, policy)},
        {"a stock error page, which had no caching header",
         {{"Content-Length", "9"}, {"Content-Type", "text/html"}},
         withClosing({{"Content-Length", "9"}, {"Content-Type", "text/html"}, {"Cache-Control", "no-store"}},
                     policy)},
        {"JSON: not kept, no policy",
         {{"Content-Type", "application/json"}, {"Cache-Control", "max-age=0"}},
         withClosing({{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}})},
        {"a style sheet keeps its caching",
         {{"Content-Type", "text/css"}, {"Cache-Control", "max-age=86400"}},
         withClosing({{"Content-Type", "text/css"}, {"Cache-Control", "max-age=86400"}})},
        {"an SVG image gets the policy, keeps its caching",
         {{"Content-Type", "image/svg+xml"}, {"Cache-Control", "max-age=86400"}},
         withClosing({{"Content-Type", "image/svg+xml"}, {"Cache-Control", "max-age=86400"}}, policy)},
        {"a type that only begins like a page is none",
         {{"Content-Type", "text/htmlx"}},
         withClosing({{"Content-Type", "text/htmlx"}})},
    };
    // One const instance serves every case, so each reply starts from its own before list only.
    const ZK::HttpSecurityHeaders headers(policy);
    for (const auto& testCase : cases) {
        ZK::HttpReply reply;
        reply.headers = testCase.before;
        headers.addTo(reply);
        // Whole vectors are compared, so order counts. In the first case Cache-Control keeps its
        // third place and only its value becomes no-store; in the error-page case it is appended
        // after Content-Type.
        EXPECT_EQ(testCase.after, reply.headers) << testCase.what;
    }
}

TEST(HttpSecurityHeaders, WithoutAPolicyPagesGetNone) {
    ZK::HttpReply reply;
    reply.headers = {{"Content-Type", "text/html"}};
    // A default-constructed instance has no policy, so even a page gets no
    // Content-Security-Policy, yet it still gets no-store.
    ZK::HttpSecurityHeaders().addTo(reply);
    EXPECT_EQ(withClosing({{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}}), reply.headers);
}

} // namespace
