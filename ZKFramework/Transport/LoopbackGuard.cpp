#include <ZKFramework/Transport/LoopbackGuard.h>

#include <cstring>

namespace ZK {

namespace {

// Host also accepts the trailing-dot "localhost."; OriginHosts does not.
const char* const LoopbackNames[] = {"localhost", "localhost.", "127.0.0.1", "[::1]"};
const char* const OriginHosts[] = {"localhost", "127.0.0.1", "[::1]"};

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text[from, from + length) equals the lower-case word, ignoring the
// case of ASCII letters (host and header names are ASCII; every request
// passes here, so no locale is consulted).
bool equalsLower(const std::string& text, size_t from, size_t length, const char* word) {
    // Equal lengths make this an exact match, never a prefix; the size check keeps text[from + i]
    // in range.
    if (length != std::strlen(word) || from + length > text.size())
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (lowerAscii(text[from + i]) != word[i])
            return false;
    }
    return true;
}

bool equalsLower(const std::string& text, const char* word) {
    return equalsLower(text, 0, text.size(), word);
}

} // namespace

bool LoopbackGuard::isLoopbackHost(const std::string& host, int port) {
    const std::string portSuffix = ":" + std::to_string(port);
    for (const char* name : LoopbackNames) {
        const size_t length = std::strlen(name);
        const bool portFollows = host.size() == length + portSuffix.size() &&
                                 host.compare(length, std::string::npos, portSuffix) == 0;
        if ((host.size() == length || portFollows) && equalsLower(host, 0, length, name))
            return true;
    }
    return false;
}

bool LoopbackGuard::isOwnOrigin(const std::string& origin, int port) {
    const std::string portSuffix = ":" + std::to_string(port);
    const char* const scheme = "http://";
    const size_t schemeLength = std::strlen(scheme);
    // The size check keeps hostLength below from wrapping when the origin is shorter than scheme
    // plus port.
    if (origin.compare(0, schemeLength, scheme) != 0 || origin.size() < schemeLength + portSuffix.size() ||
        origin.compare(origin.size() - portSuffix.size(), std::string::npos, portSuffix) != 0)
        return false;
    const size_t hostLength = origin.size() - schemeLength - portSuffix.size();
    for (const char* host : OriginHosts) {
        // Comparing hostLength characters against the whole host name succeeds only when the two
        // are exactly equal.
        if (origin.compare(schemeLength, hostLength, host) == 0)
            return true;
    }
    return false;
}

bool LoopbackGuard::allows(const std::vector<std::pair<std::string, std::string>>& headers, int port) {
    for (const auto& header : headers) {
        // Every header is checked, so a second Host header that fails rejects the request even
        // when the first passes.
        if (equalsLower(header.first, "host") && !isLoopbackHost(header.second, port))
            return false;
        if (equalsLower(header.first, "origin") && !isOwnOrigin(header.second, port))
            return false;
    }
    return true;
}

} // namespace ZK
