#pragma once

#include <cstdint>
#include <string>

namespace ZK {

// The secret a server shares with its own user's programs (the access
// token), and the proofs made with it. Loopback ports are open to every
// user of the machine and any of them may hold a port a page is told to
// use, so a page never sends the secret itself: it sends proofs that only a
// holder of the secret can make, each bound to what it is for.
//
// A proof is the HMAC-SHA-256, under the secret's text, of the lines
//   "zkf1", kind, port, method, target, stamp, nonce
// joined by "\n" (a part that does not apply is empty), as 64 lower-case hex
// digits. The port is the one the client connected to (a proof made for a
// port someone else holds is refused by the server, which knows its own),
// the target is the request target as sent (path and query), the stamp is
// seconds since 1970 (for a link: when it expires) and the nonce 32 hex
// digits of the client's choosing.
class AccessKey {
public:
    // What a proof is for; each kind proves different parts.
    enum class Kind {
        // The server's answer to a client's challenge: port and nonce.
        Server,
        // One request, once: port, method, target, stamp, nonce.
        Request,
        // A link the browser loads by itself (a download, an image): port,
        // "GET", target and expiry; good until it expires.
        Link,
    };

    // An empty secret makes a key that proves and admits nothing.
    explicit AccessKey(std::string secret) : _secret(std::move(secret)) {}

    // Whether there is a secret to prove with.
    bool isSet() const { return !_secret.empty(); }
    // Whether candidate is the secret itself (the header of programs that
    // read it from the user's private files), compared in constant time.
    bool isSecret(const std::string& candidate) const;
    // The proof of the parts; empty when the key is not set or the crypto
    // library cannot be loaded.
    std::string prove(Kind kind, std::uint16_t port, const std::string& method, const std::string& target,
                      const std::string& stamp, const std::string& nonce) const;
    // Whether proof is the proof of the parts.
    bool verify(const std::string& proof, Kind kind, std::uint16_t port, const std::string& method,
                const std::string& target, const std::string& stamp, const std::string& nonce) const;

    // 32 lower-case hex digits, as nonces and tokens are.
    static bool isNonce(const std::string& text);
    // 32 lower-case hex digits from the system's random source; empty when
    // it fails.
    static std::string makeNonce();

private:
    std::string _secret;
};

} // namespace ZK
