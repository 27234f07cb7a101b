/*
 * Builds the JSON record describing a file, along with the percent-encoding that carries paths
 * which are not UTF-8. GetFileDetails examines the path once and passes the figures to
 * DescribeFile. DescribeFile fills the members in fixed order and adds "pathBytes" from
 * encodePathBytes when the path is not valid UTF-8. decodePathBytes turns such a value back into
 * the raw path.
 */
#include <ZKFramework/Files/FileDetails.h>

#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/HexDigit.h>
#include <ZKFramework/Platform/FileAccess.h>
#include <ZKFramework/Utf8.h>

#include <ctime>

namespace ZK {

namespace {

bool keptInPathBytes(unsigned char byte) {
    // Byte ranges are compared directly, so the result does not depend on the locale.
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
}

} // namespace

std::string encodePathBytes(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // In the worst case every byte becomes three characters.
    encoded.reserve(path.size() * 3);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (keptInPathBytes(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            // The high nibble then the low nibble: a space (0x20) becomes "%20".
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

bool decodePathBytes(const std::string& encoded, std::string& path) {
    std::string decoded;
    decoded.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded += encoded[i];
            continue;
        }
        // Two characters must follow the "%". A "%" in the last or second-to-last position gives
        // -1, and the low digit is read only when the high one is valid.
        const int high = i + 2 < encoded.size() ? hexDigitValue(encoded[i + 1]) : -1;
        const int low = high < 0 ? -1 : hexDigitValue(encoded[i + 2]);
        if (low < 0)
            return false;
        // For example, "%2F" gives 2 * 16 + 15 = 47, which is "/".
        decoded += static_cast<char>(high << 4 | low);
        i += 2;
    }
    // The output is assigned only after the whole input decodes, so a failure leaves path
    // unchanged.
    path = std::move(decoded);
    return true;
}

FileDetails FileActionHelper::GetFileDetails(const std::string& path) {
    // One look at the file gives every figure; a path that cannot be
    // examined has size 0 and the time of the call.
    Platform::PathStatus status;
    const bool known = Platform::statPath(path, status);
    return DescribeFile(path, known, status.regularFile, status.size, status.modified);
}

FileDetails FileActionHelper::DescribeFile(const std::string& path, bool known, bool regularFile,
                                           std::uint64_t fileSize, std::int64_t modified) {
    // Folders and other non-regular items report size 0.
    const std::int64_t size = regularFile ? static_cast<std::int64_t>(fileSize) : 0;
    const std::int64_t written = known ? modified : static_cast<std::int64_t>(std::time(nullptr));
    std::string extension;
    GetExtension(path, extension);
    const bool validName = isValidUtf8(path);

    FileDetails details;
    // Reserves six members, or seven when "pathBytes" will be added.
    details.reserve(validName ? 6 : 7);
    details["path"] = json::String(validName ? path : toValidUtf8(path));
    details["extension"] = json::String(validName ? std::move(extension) : toValidUtf8(extension));
    details["filesize_human"] = json::String(FormatByteSize(size));
    details["filesize"] = json::Number(static_cast<double>(size));
    details["modtime"] = json::Number(static_cast<double>(written));
    // The write time is reused here; no separate creation time is read.
    details["createTime"] = json::Number(static_cast<double>(written));
    if (!validName)
        details["pathBytes"] = json::String(encodePathBytes(path));
    return details;
}

} // namespace ZK
