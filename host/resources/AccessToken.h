#pragma once

#include <string>

namespace ZK {
class ServerRequest;
}

// The secret that the host's resources ask of HTTP clients and that a
// WebSocket handshake must carry: 128 random bits as 32 hex digits, made at a
// first start, kept for the next ones and handed to the browser in the client
// URL. Loopback ports
// are open to every user of the machine; the token keeps the others out of
// this user's files.
class AccessToken {
public:
    // Makes a fresh token; when the system's random source fails the token
    // stays empty and matches nothing.
    AccessToken();
    // Keeps a token of an earlier run (so that its pages reconnect) when it
    // has the form of one; makes a fresh token otherwise.
    explicit AccessToken(const std::string& earlier);

    const std::string& text() const { return _text; }
    bool isValid() const { return !_text.empty(); }

    // Compared in time that does not depend on where the texts differ.
    bool matches(const std::string& candidate) const;
    // The header "X-Quorvane-Token" (name in any case) or the query
    // parameter "token" carries the token.
    bool isCarriedBy(const ZK::ServerRequest& request) const;
    // The query parameter "token" of a request target ("/path?token=...").
    bool isCarriedByTarget(const std::string& target) const;

private:
    std::string _text;
};
