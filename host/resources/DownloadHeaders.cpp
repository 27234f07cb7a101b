/*
 * readRange turns a Range value into a single span of a file, or tells the caller to send the
 * whole file or answer 416. attachment builds the Content-Disposition value with both an ASCII
 * fallback name and a UTF-8 name.
 */
#include "resources/DownloadHeaders.h"

#include <ZKFramework/DecimalText.h>

#include <ZKFramework/Utf8.h>

#include <cstring>

namespace DownloadHeaders {

RangeAsk readRange(const std::string& value, std::uint64_t size, std::uint64_t& first,
                   std::uint64_t& length) {
    const std::string unit = "bytes=";
    // Several ranges or another unit are not served partly: the whole file goes out.
    if (value.compare(0, unit.size(), unit) != 0 || value.find(',') != std::string::npos)
        return RangeAsk::Whole;
    const std::string spec = value.substr(unit.size());
    const std::size_t dash = spec.find('-');
    if (dash == std::string::npos)
        return RangeAsk::Whole;
    const std::string from = spec.substr(0, dash), to = spec.substr(dash + 1);
    std::uint64_t a = 0, b = 0;
    if (from.empty()) {
        // The last b bytes.
        if (!ZK::readDecimal(to, 19, b))
            return RangeAsk::Whole;
        // For a size of 1000, "bytes=-300" gives first 700 and length 300. "bytes=-5000" is
        // clamped to first 0 and length 1000. "bytes=-0" cannot be satisfied.
        if (b == 0 || size == 0)
            return RangeAsk::Unsatisfiable;
        length = b < size ? b : size;
        first = size - length;
        return RangeAsk::Part;
    }
    // An end before the start counts as malformed, so the whole file is sent rather than a 416.
    if (!ZK::readDecimal(from, 19, a) || (!to.empty() && (!ZK::readDecimal(to, 19, b) || b < a)))
        return RangeAsk::Whole;
    if (a >= size)
        return RangeAsk::Unsatisfiable;
    // For a size of 1000, "bytes=900-2000" ends at 999, giving length 100. "bytes=1000-" was
    // already refused as unsatisfiable.
    const std::uint64_t last = to.empty() || b >= size ? size - 1 : b;
    first = a;
    length = last - a + 1;
    return RangeAsk::Part;
}

std::string attachment(const std::string& name) {
    std::string fallback, extended;
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        fallback += byte < 0x20 || byte > 0x7e || c == '"' || c == '\\' ? '_' : c;
    }
    // The characters a value may hold unencoded (RFC 5987's attr-char).
    static const char plain[] = "!#$&+-.^_`|~";
    // Built from repaired UTF-8, while the fallback uses the raw bytes. For "é" (C3 A9), the
    // fallback gets "__" and the extended value gets "%C3%A9".
    for (const char c : ZK::toValidUtf8(name)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte != 0 && std::strchr(plain, c))) {
            extended += c;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            extended += '%';
            extended += hex[byte >> 4];
            extended += hex[byte & 0xf];
        }
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + extended;
}

} // namespace DownloadHeaders
