/*
 * Computes HMAC-SHA-256 through libcrypto functions looked up at run time, and compares strings
 * without stopping at the first differing byte.
 */
#include <ZKFramework/Platform/MessageAuthentication.h>

#include <ZKFramework/HexDigit.h>
#include <ZKFramework/Platform/SharedLibrary.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace ZK::Platform {

namespace {

// The libcrypto calls the proofs use; looked up together, once.
struct CryptoCalls {
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::HMAC) hmac = nullptr;
};

const CryptoCalls* cryptoCalls(std::string& error) {
    static Platform::SharedLibrary library("libcrypto.so.3");
    // The lookup runs once; a failure is remembered, so every later call reports the library's
    // error again without retrying.
    static const CryptoCalls* const calls = []() -> const CryptoCalls* {
        static CryptoCalls found;
        const bool complete = library.find("EVP_sha256", found.sha256) && library.find("HMAC", found.hmac);
        return complete ? &found : nullptr;
    }();
    if (!calls)
        error = "The crypto library could not be loaded: " + library.error();
    return calls;
}

} // namespace

bool hmacSha256Hex(const std::string& key, const std::string& message, std::string& out, std::string& error) {
    out.clear();
    const CryptoCalls* calls = cryptoCalls(error);
    if (!calls)
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The key length is narrowed to int, as HMAC takes it; length comes back as 32 for SHA-256,
    // which gives 64 hex digits.
    if (!calls->hmac(calls->sha256(), key.data(), static_cast<int>(key.size()),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
                     &length)) {
        error = "HMAC-SHA-256 failed";
        return false;
    }
    appendLowerHex(out, digest, length);
    return true;
}

bool equalInConstantTime(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // Each byte pair is XORed and ORed in, so the loop always covers the whole string; for "ab"
    // and "ac", difference ends as 0x01.
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace ZK::Platform
