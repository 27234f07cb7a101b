#pragma once

#include <memory>
#include <string>

namespace ZK {
class RequestProofs;
class ServerRequest;
} // namespace ZK

// The secret that the host's resources ask of HTTP clients: 128 random bits
// as 32 hex digits, made at a first start and kept for the next ones while
// the server keeps its ports. Loopback ports are open to every user of the
// machine; the token keeps the others out of this user's files.
//
// It is shown only to this user's own processes (the private client-state
// file, the log, the page's address fragment). A request shows that it
// holds it in one of two ways: programs that read it from the user's
// private files send it in the header "X-Quorvane-Token"; pages send a
// proof made with it (see ZK::RequestProofs), which a listener that is not
// this server cannot use again.
class AccessToken {
public:
    static constexpr const char* Header = "X-Quorvane-Token";

    enum class Verdict { Allowed, Refused, Busy };

    // Makes a fresh token; when the system's random source fails the token
    // stays empty and matches nothing.
    AccessToken();
    // Keeps a token of an earlier run (so that its pages reconnect) when it
    // has the form of one; makes a fresh token otherwise.
    explicit AccessToken(const std::string& earlier);

    const std::string& text() const { return _text; }
    bool isValid() const { return !_text.empty(); }

    // The checks of proofs made with this token; set once the server knows
    // the token as its access key, before requests arrive.
    void setProofs(std::shared_ptr<ZK::RequestProofs> proofs) { _proofs = std::move(proofs); }
    // Whether the request carries the token in its header or a fresh proof
    // of itself; Busy when too many proofs were seen just now.
    Verdict check(const ZK::ServerRequest& request) const;

private:
    std::string _text;
    std::shared_ptr<ZK::RequestProofs> _proofs;
};
