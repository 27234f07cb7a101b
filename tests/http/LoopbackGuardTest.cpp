/*
 * Tests the loopback guard's three checks against a fixed port: single Host values, single Origin
 * values and whole header lists. It then drives a real server fixture, which must answer foreign
 * requests with 403 before its listener records them. Each table pairs an input with the expected
 * verdict, and a failure prints the input that caused it.
 */
#include "HttpTestSupport.h"
#include <ZKFramework/Transport/LoopbackGuard.h>

#include <gtest/gtest.h>

namespace {

using ZK::LoopbackGuard;

// Loopback names pass bare or with exactly the server's port, whatever the letter case and with an
// optional trailing dot. The port must be those exact digits, so "09002", "90021", "9002x" and an
// empty port all fail. Also refused are a loopback name used as the start of a longer domain,
// another 127.x address, an unbracketed IPv6 address, leading spaces and anything after the port.
TEST(LoopbackGuard, AcceptsOnlyLoopbackNamesWithTheServersPort) {
    const std::pair<const char*, bool> hosts[] = {
        {"localhost", true},
        {"localhost:9002", true},
        {"LocalHost:9002", true},
        {"localhost.", true},
        {"localhost.:9002", true},
        {"127.0.0.1", true},
        {"127.0.0.1:9002", true},
        {"[::1]", true},
        {"[::1]:9002", true},
        {"", false},
        {"localhost:", false},
        {"localhost:80", false},
        {"localhost:90021", false},
        {"localhost:09002", false},
        {"localhost:9002x", false},
        {"localhost.evil.example", false},
        {"localhost.evil.example:9002", false},
        {"127.0.0.1.evil", false},
        {"127.0.0.1.evil:9002", false},
        {"127.0.0.2", false},
        {"evil.example", false},
        {"evil.example:9002", false},
        {"::1", false},
        {"[::1]x", false},
        {"xlocalhost", false},
        {" localhost", false},
        {"localhost:9002@evil.example", false},
    };
    for (const auto& host : hosts)
        EXPECT_EQ(host.second, LoopbackGuard::isLoopbackHost(host.first, 9002)) << host.first;
}

// An origin passes only with scheme http, a loopback name and the port written out. A missing
// port, another port, https, any path (even "/"), "null" and an empty value are refused.
TEST(LoopbackGuard, AcceptsOnlyTheServersOwnOrigins) {
    const std::pair<const char*, bool> origins[] = {
        {"http://localhost:9002", true},
        {"http://127.0.0.1:9002", true},
        {"http://[::1]:9002", true},
        {"http://localhost", false},
        {"http://localhost:9003", false},
        {"https://localhost:9002", false},
        {"http://localhost:9002.evil.example", false},
        {"http://localhost.evil.example:9002", false},
        {"http://127.0.0.1.evil:9002", false},
        {"http://evil.example", false},
        {"null", false},
        {"", false},
        {"http://localhost:9002/", false},
    };
    for (const auto& origin : origins)
        EXPECT_EQ(origin.second, LoopbackGuard::isOwnOrigin(origin.first, 9002)) << origin.first;
}

TEST(LoopbackGuard, ChecksEveryHostAndOriginHeaderWhateverItsCase) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // With no Host or Origin header at all the request passes, and headers the guard does not
    // check are ignored.
    EXPECT_TRUE(LoopbackGuard::allows(Headers{}, 9002));
    EXPECT_TRUE(LoopbackGuard::allows(Headers{{"Accept", "*/*"}}, 9002));
    // Header names match in any case, and a bracketed IPv6 origin is accepted.
    EXPECT_TRUE(LoopbackGuard::allows(Headers{{"host", "localhost"}, {"ORIGIN", "http://[::1]:9002"}}, 9002));
    EXPECT_FALSE(LoopbackGuard::allows(Headers{{"HOST", "evil.example"}}, 9002));
    // One foreign Origin refuses the request even when its Host is fine.
    EXPECT_FALSE(
        LoopbackGuard::allows(Headers{{"Host", "localhost"}, {"Origin", "http://evil.example"}}, 9002));
    // A repeated Host header must not hide a foreign one.
    EXPECT_FALSE(LoopbackGuard::allows(Headers{{"Host", "evil.example"}, {"Host", "localhost"}}, 9002));
}

// Each raw request goes through the real server. An accepted one must get an answer that begins
// with 200 and contains no 403 status line. A refused one must get an answer that begins with 403
// and contains no 200 status line. The listener's request count may grow only with accepted
// requests, which shows that refusal happens before the listener sees them.
TEST(LoopbackGuard, RefusesForeignRequestsBeforeTheListener) {
    ZK::Test::ServerFixture fixture;
    const std::string port = std::to_string(fixture.server().getPort());
    const std::string forbidden = "HTTP/1.0 403 Forbidden\r\n";
    const std::pair<std::string, bool> requests[] = {
        {"GET /a HTTP/1.1\r\nHost: evil.example\r\n\r\n", false},
        {"GET /a HTTP/1.1\r\nHost: localhost.evil.example:" + port + "\r\n\r\n", false},
        {"GET /a HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n", false},
        {"POST /a HTTP/1.1\r\nHost: localhost:" + port + "\r\nOrigin: http://evil.example\r\n\r\n", false},
        {"GET /a HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", true},
        {"POST /a HTTP/1.1\r\nHost: [::1]:" + port + "\r\nOrigin: http://localhost:" + port + "\r\n\r\n",
         true},
        {"GET /a HTTP/1.0\r\n\r\n", true},
    };
    size_t passed = 0;
    for (const auto& request : requests) {
        const std::string answer = fixture.exchange({request.first});
        if (request.second)
            ++passed;
        // find returning 0 means the answer starts with that status line, and npos means it does
        // not appear at all.
        EXPECT_EQ(request.second ? 0u : std::string::npos, answer.find("HTTP/1.0 200 OK\r\n"))
            << request.first;
        EXPECT_EQ(request.second ? std::string::npos : 0u, answer.find(forbidden)) << request.first;
        // passed counts the accepted requests so far. After the fifth request, the first accepted
        // one, the listener must hold exactly one request.
        EXPECT_EQ(passed, fixture.listener().requests().size()) << request.first;
    }
}

} // namespace
