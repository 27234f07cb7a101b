#pragma once

#include <ZKFramework/Json/Serializable.h>

#include <string>

namespace ZK {

// The JSON record describing one file: "path", "extension",
// "filesize_human", "filesize", "modtime" and "createTime", in that order.
// Made by FileActionHelper::GetFileDetails; written as it is.
//
// Every string member is valid UTF-8, so the record is JSON any client
// reads: in a path that is not, each ill-formed piece is shown as U+FFFD in
// "path" and "extension", and one more member, "pathBytes", carries the real
// path as encodePathBytes writes it, for the client to send back.
class FileDetails : public SerializableJsonObject {
public:
    FileDetails() = default;
    // A copy.
    FileDetails(const FileDetails& other) = default;
    // Copies other.
    FileDetails& operator=(const FileDetails& other) = default;
};

// A path's bytes percent-encoded as a URL query value: ASCII letters,
// digits, "-", ".", "_", "~" and "/" kept, every other byte "%" and two
// upper-case hex digits.
std::string encodePathBytes(const std::string& path);

// The path whose bytes a "...Bytes" member carries: each "%" and two hex
// digits (either case) is that byte, every other character stands for
// itself. False, and path unchanged, when a "%" is not followed by two hex
// digits.
bool decodePathBytes(const std::string& encoded, std::string& path);

} // namespace ZK
