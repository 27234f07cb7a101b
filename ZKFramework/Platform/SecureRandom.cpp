/*
 * Draws bytes from the kernel's getrandom and, in secureRandomHex, turns them into lower-case hex.
 */
#include <ZKFramework/Platform/SecureRandom.h>

#include <ZKFramework/HexDigit.h>

#include <cerrno>
#include <sys/random.h>

namespace ZK::Platform {

bool fillSecureRandom(void* buffer, std::size_t length) {
    unsigned char* next = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        // Blocks only until the kernel's pool is first initialised.
        const ssize_t got = getrandom(next, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // getrandom may return fewer bytes than asked for, so the loop goes on from where it
        // stopped.
        next += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string secureRandomHex(std::size_t bytes) {
    unsigned char buffer[64];
    std::string text;
    // 16 bytes give 32 digits; a request above 64 bytes gives an empty string.
    if (bytes <= sizeof buffer && fillSecureRandom(buffer, bytes))
        appendLowerHex(text, buffer, bytes);
    return text;
}

} // namespace ZK::Platform
