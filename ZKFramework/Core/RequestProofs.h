#pragma once

#include <ZKFramework/Core/AccessKey.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace ZK {

class ServerRequest;

// Checks the proofs that clients put on requests in place of the secret
// (see AccessKey): a request proof in the header "X-Zkf-Proof" or, where a
// client can set no header (a WebSocket handshake), as the last query
// parameter "zkf_proof"; a link proof as the last query parameter
// "zkf_link". Each is "stamp.nonce.proof" ("expiry.proof" for a link).
//
// A request proof is good for one request within window of its stamp: its
// nonce is remembered until the stamp is out of the window, so a proof
// that was seen once, or that a listener which is not the server took,
// cannot be used again. At most maxRemembered nonces are kept; beyond
// them requests are refused as Busy until the oldest leave (only proofs
// that are valid are remembered, so only a holder of the secret can fill
// the store). A link proof may be used until its expiry, which may lie at
// most longestLink ahead. Thread-safe.
class RequestProofs {
public:
    // The header of a request proof.
    static constexpr const char* ProofHeader = "X-Zkf-Proof";
    // The query parameter of a request proof, where no header can be set.
    static constexpr const char* ProofParameter = "zkf_proof";
    // The query parameter of a link proof.
    static constexpr const char* LinkParameter = "zkf_link";
    // A client's challenge on POST /websocket, answered with the server's
    // proof (AccessKey::Kind::Server).
    static constexpr const char* ChallengeHeader = "X-Zkf-Challenge";

    // How long proofs stay fresh and how many are remembered.
    struct Limits {
        // How far a request proof's stamp may lie from the server's clock.
        std::chrono::seconds window{30};
        // How many nonces of fresh proofs are kept at most.
        std::size_t maxRemembered = 65536;
        // How far ahead a link proof may expire.
        std::chrono::seconds longestLink{600};
    };

    // What a check found.
    enum class Verdict {
        // A fresh proof of this request.
        Valid,
        // The request carries no proof.
        Missing,
        // A proof that is not of this request, stale, malformed or seen before.
        Refused,
        // Too many fresh proofs are remembered; try again shortly.
        Busy,
    };

    // Checks proofs made with key, within the default limits.
    explicit RequestProofs(std::shared_ptr<const AccessKey> key) : RequestProofs(std::move(key), Limits()) {}
    // Checks proofs made with key, within limits.
    RequestProofs(std::shared_ptr<const AccessKey> key, Limits limits);

    // The request's proof, for its method, its URL's port and target, and
    // the header (name in any case).
    Verdict check(const ServerRequest& request);
    // The same for the parts of a request: port is the server's own, target
    // the request target as received (path and query), proofHeader the
    // header's value (empty for none), now seconds since 1970.
    Verdict check(const std::string& method, std::uint16_t port, const std::string& target,
                  const std::string& proofHeader, std::time_t now);

    // The key the proofs are made with.
    const AccessKey& key() const { return *_key; }

    // What a request shows of the secret.
    enum class Access {
        // The secret itself in secretHeader, or a fresh proof of the request.
        Allowed,
        // Neither (or a wrong secret, or a proof that is not good).
        Refused,
        // A proof that cannot be remembered now (see Verdict::Busy).
        Busy,
    };
    // Whether the request carries the secret in the header secretHeader
    // (name in any case; empty: programs cannot send it) or a fresh proof of
    // itself. A refused secret is not looked at further.
    Access checkAccess(const ServerRequest& request, const std::string& secretHeader);

private:
    Verdict checkRequestProof(const std::string& method, std::uint16_t port, const std::string& target,
                              const std::string& proof, std::time_t now);
    Verdict checkLinkProof(const std::string& method, std::uint16_t port, const std::string& target,
                           const std::string& proof, std::time_t now) const;
    // Forgets nonces whose stamps left the window; called with _lock held.
    void forgetStale(std::time_t now);

    std::shared_ptr<const AccessKey> _key;
    Limits _limits;
    std::mutex _lock;
    std::unordered_set<std::string> _seen;
    // Nonces in the order seen, with the time each may be forgotten.
    std::deque<std::pair<std::time_t, std::string>> _forgetOrder;
};

} // namespace ZK
