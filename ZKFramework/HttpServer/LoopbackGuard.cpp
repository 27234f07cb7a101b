/*
 * Checks a request's headers against this loopback server: each Host must be a loopback name, bare
 * or with this port, and each Origin must be http on a loopback host with this exact port; a
 * request with neither header passes.
 */
#include "HttpServer/LoopbackGuard.h"

#include <boost/algorithm/string/predicate.hpp>

namespace ZK {

namespace {
const char* const LoopbackNames[] = {"localhost", "localhost.", "127.0.0.1", "[::1]"};
const char* const OriginHosts[] = {"localhost", "127.0.0.1", "[::1]"};
} // namespace

bool LoopbackGuard::isLoopbackHost(const std::string& host, int port) {
    const std::string withPort = ":" + std::to_string(port);
    for (const char* name : LoopbackNames) {
        // Case-insensitive: with port 8080, "LOCALHOST:8080" passes and "localhost:9090" fails.
        if (boost::algorithm::iequals(host, name) || boost::algorithm::iequals(host, name + withPort))
            return true;
    }
    return false;
}

bool LoopbackGuard::isOwnOrigin(const std::string& origin, int port) {
    for (const char* host : OriginHosts) {
        if (origin == "http://" + std::string(host) + ":" + std::to_string(port))
            return true;
    }
    return false;
}

bool LoopbackGuard::allows(const std::vector<std::pair<std::string, std::string>>& headers, int port) {
    for (const auto& header : headers) {
        if (boost::algorithm::iequals(header.first, "Host") && !isLoopbackHost(header.second, port))
            return false;
        if (boost::algorithm::iequals(header.first, "Origin") && !isOwnOrigin(header.second, port))
            return false;
    }
    return true;
}

} // namespace ZK
