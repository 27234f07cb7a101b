#pragma once

#include <ZKFramework/Core/RequestProofs.h>

#include <memory>
#include <string>

namespace ZK {

class ServerRequest;

// The secret that a server's resources ask of HTTP clients: 128 random bits
// as 32 hex digits, made at a first start and kept for the next ones while
// the server keeps its ports (see ClientState). Loopback ports are open to
// every user of the machine; the token keeps the others out of this user's
// files.
//
// It is shown only to this user's own processes (a private file, the log,
// the page's address fragment). A request shows that it holds it in one of
// two ways: programs that read it from the user's private files send it in
// a header (WebAppServer::TokenHeader unless the server names another);
// pages send a proof made with it (see RequestProofs), which a listener that
// is not this server cannot use again.
class AccessToken {
public:
    // What a check found.
    using Verdict = RequestProofs::Access;

    // Makes a fresh token; when the system's random source fails the token
    // stays empty and matches nothing.
    AccessToken();
    // Keeps a token of an earlier run (so that its pages reconnect) when it
    // has the form of one; makes a fresh token otherwise.
    explicit AccessToken(const std::string& earlier);

    // The token's 32 hex digits (empty when none could be made).
    const std::string& text() const { return _text; }
    // Whether there is a token.
    bool isValid() const { return !_text.empty(); }

    // The checks of proofs made with this token and the header programs send
    // it in; set once the server knows the token as its access key
    // (WebAppServer::setAccessKey, getRequestProofs), before requests arrive.
    void setProofs(std::shared_ptr<RequestProofs> proofs, std::string header);
    // Whether the request carries the token in its header or a fresh proof
    // of itself; Busy when too many proofs were seen just now. Refused
    // before setProofs.
    Verdict check(const ServerRequest& request) const;

private:
    std::string _text;
    std::string _header;
    std::shared_ptr<RequestProofs> _proofs;
};

} // namespace ZK
