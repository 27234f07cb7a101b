#pragma once

#include <boost/algorithm/string/split.hpp>

#include <string>
#include <vector>

namespace ZK {

// The beginning of every file URL the Url units build.
constexpr char LocalhostFileUrl[] = "file://localhost";

// The pieces of text between separators, empty pieces kept ("a//b/" gives
// a, "", b, "").
inline std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, text, [separator](char c) { return c == separator; });
    return pieces;
}

} // namespace ZK
