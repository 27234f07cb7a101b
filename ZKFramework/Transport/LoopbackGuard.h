#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ZK {

// Keeps other sites away from the local server. A page of another site that
// a browser loads can reach loopback through a DNS name rebound to 127.0.0.1
// (its requests then carry that name in Host) or by sending requests across
// sites (they carry the page's Origin). Both names are compared exactly,
// never by prefix.
class LoopbackGuard {
public:
    // localhost, localhost., 127.0.0.1 or [::1], each alone or followed by
    // ":" and port; the name is compared without regard to case.
    static bool isLoopbackHost(const std::string& host, int port);
    // http://localhost:port, http://127.0.0.1:port or http://[::1]:port.
    static bool isOwnOrigin(const std::string& origin, int port);
    // Every Host and Origin header (names compared without regard to case)
    // must pass; a request without them passes.
    static bool allows(const std::vector<std::pair<std::string, std::string>>& headers, int port);
};

} // namespace ZK
