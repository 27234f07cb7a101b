#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace ZK {

// The beginning of every file URL the Url units build.
constexpr char LocalhostFileUrl[] = "file://localhost";

// Replaces pieces by the pieces of [text, text + length) between separators,
// empty pieces kept ("a//b/" gives a, "", b, "").
inline void splitInto(const char* text, size_t length, char separator, std::vector<std::string>& pieces) {
    pieces.clear();
    const char* const end = text + length;
    for (;;) {
        const void* found = std::memchr(text, separator, end - text);
        const char* pieceEnd = found == nullptr ? end : static_cast<const char*>(found);
        pieces.emplace_back(text, pieceEnd);
        if (pieceEnd == end) {
            return;
        }
        text = pieceEnd + 1;
    }
}

inline std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    splitInto(text.data(), text.size(), separator, pieces);
    return pieces;
}

} // namespace ZK
