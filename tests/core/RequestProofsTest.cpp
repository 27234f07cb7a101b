/*
 * Tests AccessKey's HMAC proofs and RequestProofs::check, which judges a request by its method,
 * port and target together with a proof. The proof comes either as a separate argument or as a
 * zkf_proof or zkf_link parameter at the end of the target. The helpers build proofs the way a
 * client would: a request proof is the stamp, a nonce and the key's proof joined by dots, and a
 * link proof is an expiry and the proof, signed with an empty nonce. A RequestProofs object
 * remembers the nonces it has accepted, so the cases within one test depend on their order.
 */
#include <ZKFramework/Core/AccessKey.h>
#include <ZKFramework/Core/RequestProofs.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Verdict = ZK::RequestProofs::Verdict;
using Kind = ZK::AccessKey::Kind;

// The only use of this text is as the key's secret; every proof in this file is made and checked
// under it.
const std::string Secret = "00112233445566778899aabbccddeeff";
const std::uint16_t Port = 40123;
// A fixed clock is passed to every check, so the window and expiry cases are judged against a
// known time and not the wall clock.
const std::time_t Now = 1800000000;

// Makes a fresh key from the same secret on each call, so the proofs built here match the key
// handed to RequestProofs.
std::shared_ptr<ZK::AccessKey> key() {
    return std::make_shared<ZK::AccessKey>(Secret);
}

// "stamp.nonce.proof" for a request made with the key.
std::string requestProof(const std::string& method, std::uint16_t port, const std::string& target,
                         std::time_t stamp, const std::string& nonce) {
    // The stamp is formatted once for the prefix and once for the signed lines, so both carry the
    // same decimal text.
    return std::to_string(stamp) + "." + nonce + "." +
           key()->prove(Kind::Request, port, method, target, std::to_string(stamp), nonce);
}

// Signed as GET with an empty nonce, so the result has only two dot-separated parts: the expiry
// and the proof.
std::string linkProof(std::uint16_t port, const std::string& target, std::time_t expiry) {
    return std::to_string(expiry) + "." +
           key()->prove(Kind::Link, port, "GET", target, std::to_string(expiry), "");
}

// Two distinct nonces, so a case can either reuse an earlier case's nonce or avoid it.
const std::string NonceA(32, 'a');
const std::string NonceB(32, 'b');

TEST(AccessKey, ProofsAreHmacSha256OfTheLinesUnderTheSecret) {
    // What any other HMAC-SHA-256 (the browser's, a script's) makes of
    // "zkf1\nserver\n40123\n\n\n\n" and the nonce under the secret's text.
    const std::string proof = key()->prove(Kind::Server, Port, "", "", "", NonceA);
    EXPECT_EQ("2b78457f42f9544651485fafc124d289904ad742b55027c61d5655ae9b3380de", proof);
    // The same proof fails to verify if either the nonce or the secret changes.
    EXPECT_TRUE(key()->verify(proof, Kind::Server, Port, "", "", "", NonceA));
    EXPECT_FALSE(key()->verify(proof, Kind::Server, Port, "", "", "", NonceB));
    EXPECT_FALSE(ZK::AccessKey("another secret").verify(proof, Kind::Server, Port, "", "", "", NonceA));
}

TEST(RequestProofs, ARequestProofIsGoodOnceForItsPortMethodAndTargetWithinTheWindow) {
    // Each case carries a label in what, so a failing expectation in the loop reports which case
    // it was.
    const struct {
        const char* what;
        std::string method;
        std::uint16_t port;
        std::string target;
        std::string proof;
        Verdict expected;
    } cases[] = {
        {"fresh", "GET", Port, "/files?path=%2F", requestProof("GET", Port, "/files?path=%2F", Now, NonceA),
         Verdict::Valid},
        {"seen before", "GET", Port, "/files?path=%2F",
         requestProof("GET", Port, "/files?path=%2F", Now, NonceA), Verdict::Refused},
        {"another port (a listener that took the old one)", "GET", Port, "/volumes",
         requestProof("GET", Port + 1, "/volumes", Now, NonceB), Verdict::Refused},
        {"another method", "POST", Port, "/volumes", requestProof("GET", Port, "/volumes", Now, NonceB),
         Verdict::Refused},
        {"another target", "GET", Port, "/files?path=%2Fetc",
         requestProof("GET", Port, "/files?path=%2F", Now, NonceB), Verdict::Refused},
        {"stale", "GET", Port, "/volumes", requestProof("GET", Port, "/volumes", Now - 31, NonceB),
         Verdict::Refused},
        {"from the future", "GET", Port, "/volumes", requestProof("GET", Port, "/volumes", Now + 31, NonceB),
         Verdict::Refused},
        {"at the edge of the window", "GET", Port, "/volumes",
         requestProof("GET", Port, "/volumes", Now - 30, NonceB), Verdict::Valid},
        {"the secret itself", "GET", Port, "/volumes", Secret, Verdict::Refused},
        {"no nonce", "GET", Port, "/volumes", std::to_string(Now) + ".." + std::string(64, '0'),
         Verdict::Refused},
        {"a proof in upper case", "GET", Port, "/volumes",
         "1.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA." + std::string(64, 'A'), Verdict::Refused},
    };
    // All cases share one object. The second case repeats the first exactly and is refused because
    // NonceA is already used. The cases that follow all use NonceB, and their refusals do not use
    // it up: the edge case at Now - 30 still comes out Valid, while stamps 31 seconds off either
    // way are refused.
    ZK::RequestProofs proofs(key());
    for (const auto& testCase : cases)
        EXPECT_EQ(testCase.expected,
                  proofs.check(testCase.method, testCase.port, testCase.target, testCase.proof, Now))
            << testCase.what;
    // An empty proof with no proof parameter in the target gives Missing, which is distinct from
    // Refused.
    EXPECT_EQ(Verdict::Missing, proofs.check("GET", Port, "/volumes", "", Now));
}

TEST(RequestProofs, AProofInTheTargetMustBeItsLastParameterAndIsLeftOutOfWhatIsSigned) {
    ZK::RequestProofs proofs(key());
    // Signed for "/" alone, because the zkf_proof parameter is removed from the target before the
    // target is compared.
    const std::string proof = requestProof("GET", Port, "/", Now, NonceA);
    EXPECT_EQ(Verdict::Valid, proofs.check("GET", Port, "/?zkf_proof=" + proof, "", Now));
    EXPECT_EQ(Verdict::Refused, proofs.check("GET", Port, "/?zkf_proof=" + proof, "", Now)); // used
    const std::string other = requestProof("GET", Port, "/", Now, NonceB);
    // With a parameter after it, zkf_proof is not taken as the proof, so the result is Missing and
    // NonceB stays unused for the next line.
    EXPECT_EQ(Verdict::Missing, proofs.check("GET", Port, "/?zkf_proof=" + other + "&x=1", "", Now));
    // Here the proof parameter is last and is read, but what remains is "/?x=1", not the "/" that
    // was signed, so the check refuses it.
    EXPECT_EQ(Verdict::Refused, proofs.check("GET", Port, "/?x=1&zkf_proof=" + other, "", Now));
}

TEST(RequestProofs, ALinkProofServesItsPathUntilItExpires) {
    ZK::RequestProofs proofs(key());
    const std::string target = "/files?path=%2Fhome%2Fme%2Fa.png";
    // The link expires 120 seconds after Now.
    const std::string link = target + "&zkf_link=" + linkProof(Port, target, Now + 120);
    EXPECT_EQ(Verdict::Valid, proofs.check("GET", Port, link, "", Now));
    // A browser loads an image or a video again (ranges, a reload).
    EXPECT_EQ(Verdict::Valid, proofs.check("GET", Port, link, "", Now + 60));
    // A link is not used up the way a nonce is: it stays Valid at Now + 60 and is refused only
    // after its expiry at Now + 120.
    EXPECT_EQ(Verdict::Refused, proofs.check("GET", Port, link, "", Now + 121));
    EXPECT_EQ(Verdict::Refused, proofs.check("POST", Port, link, "", Now));
    EXPECT_EQ(Verdict::Refused, proofs.check("GET", Port + 1, link, "", Now));
    const std::string elsewhere =
        "/files?path=%2Fetc%2Fshadow&zkf_link=" + linkProof(Port, target, Now + 120);
    // The proof was signed for a different path, so attaching it to this path does not work.
    EXPECT_EQ(Verdict::Refused, proofs.check("GET", Port, elsewhere, "", Now));
    // An expiry far ahead would make a link a lasting key.
    const std::string lasting = target + "&zkf_link=" + linkProof(Port, target, Now + 3600);
    // An expiry of Now + 3600 has not yet passed but is still refused, so check limits how far
    // ahead an expiry may be, while 120 seconds is allowed.
    EXPECT_EQ(Verdict::Refused, proofs.check("GET", Port, lasting, "", Now));
}

TEST(RequestProofs, TheStoreOfSeenNoncesIsBoundedAndForgetsStaleOnes) {
    ZK::RequestProofs::Limits limits;
    // Room for two accepted nonces.
    limits.maxRemembered = 2;
    ZK::RequestProofs proofs(key(), limits);
    const auto nonce = [](char digit) {
        return std::string(32, digit);
    };
    EXPECT_EQ(Verdict::Valid,
              proofs.check("GET", Port, "/a", requestProof("GET", Port, "/a", Now, nonce('1')), Now));
    EXPECT_EQ(Verdict::Valid,
              proofs.check("GET", Port, "/a", requestProof("GET", Port, "/a", Now, nonce('2')), Now));
    // A proof that is not valid never takes room.
    EXPECT_EQ(Verdict::Refused,
              proofs.check("GET", Port, "/a", requestProof("GET", Port, "/b", Now, nonce('3')), Now));
    // Both slots hold nonces whose stamps are still inside the window, so a new valid proof gets
    // Busy. The refused proof on the line before, signed for /b, took no slot.
    EXPECT_EQ(Verdict::Busy,
              proofs.check("GET", Port, "/a", requestProof("GET", Port, "/a", Now, nonce('3')), Now));
    // Once the first stamps left the window, their nonces make room.
    const std::time_t later = Now + 31;
    // At Now + 31 the stamps from Now have left the 30-second window, so their nonces are dropped
    // and nonce '3' fits.
    EXPECT_EQ(Verdict::Valid,
              proofs.check("GET", Port, "/a", requestProof("GET", Port, "/a", later, nonce('3')), later));
}

TEST(RequestProofs, AKeyWithoutSecretAdmitsNothing) {
    // The proof was made under the real secret, but a key built from an empty secret accepts
    // nothing.
    ZK::RequestProofs proofs(std::make_shared<ZK::AccessKey>(""));
    EXPECT_EQ(Verdict::Refused,
              proofs.check("GET", Port, "/volumes", requestProof("GET", Port, "/volumes", Now, NonceA), Now));
    // isSecret on an empty key does not match even an empty guess.
    EXPECT_FALSE(ZK::AccessKey("").isSecret(""));
}

} // namespace
