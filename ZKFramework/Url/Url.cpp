/*
 * Implements the Url value: the constructor normalizes the text, and every component accessor goes
 * through parsed(), which runs http_parser on first use and publishes the result through the
 * atomic pointer so that later const calls reuse it. Copy construction and copy assignment leave
 * the target without a parse result, while moves carry the result along, because its offsets refer
 * to the moved text. The path and query helpers work on the raw components and decode with
 * appendDecoded, and the conversions to and from local paths are left to FileUrlConverter.
 */
#include <ZKFramework/Url/Url.h>

#include <ZKFramework/Url/FileUrlConverter.h>
#include <ZKFramework/Url/UrlText.h>

#include <http_parser.h>

#include <boost/algorithm/string/case_conv.hpp>

#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace ZK {

namespace {

// Accepts a hex digit in either case; -1 marks any other character, and callers use that sign to
// refuse an escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isAsciiAlphanumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Appends the decoded form of [text, text + length) to out; the runs between
// escapes go over in one piece.
void appendDecoded(const char* text, size_t length, std::string& out) {
    // "a%2Fb%zz" gives "a", then "/" for "%2F", then "b", then "%" copied as is, because "z" is
    // not a hex digit, and finally "zz".
    size_t i = 0;
    while (i < length) {
        const void* found = std::memchr(text + i, '%', length - i);
        const size_t percent = found == nullptr ? length : static_cast<const char*>(found) - text;
        out.append(text + i, percent - i);
        if (percent == length) {
            return;
        }
        // The bound check keeps both digits inside the range, so a trailing "%" or "%4" is copied
        // literally. The second digit is read only after the first is valid, and high * 16 + low
        // stays within 0..255.
        const int high = percent + 2 < length ? hexValue(text[percent + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[percent + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i = percent + 3;
        } else {
            out += '%';
            i = percent + 1;
        }
    }
}

// Lets getQueryParameters turn decoding on or off for each call.
std::string decoded(const std::string& text, bool decode) {
    if (!decode) {
        return text;
    }
    std::string result;
    Url::decodeUrl(text, result);
    return result;
}

} // namespace

Url::Url() = default;

Url::Url(std::string text) : _text(std::move(text)) {
    const size_t separator = _text.find("://");
    if (separator == std::string::npos) {
        throw UrlException();
    }
    // Every ":///" holds a "://", so the first one lies at or after the first "://".
    const size_t emptyHost = _text.find(":///", separator);
    if (emptyHost != std::string::npos) {
        _text.replace(emptyHost, 4, "://localhost/");
    }
}

Url::Url(const Url& other) : _text(other._text) {}

// The parse result holds offsets into the text, so it moves along with it.
Url::Url(Url&& other) noexcept : _text(std::move(other._text)), _parsed(other._parsed.exchange(nullptr)) {}

Url& Url::operator=(const Url& other) {
    if (this != &other) {
        _text = other._text;
        discardParseResult();
    }
    return *this;
}

Url& Url::operator=(Url&& other) noexcept {
    if (this != &other) {
        _text = std::move(other._text);
        // Our old result is deleted, and other's result takes its place in one step. Other is left
        // with null, so its destructor frees nothing twice.
        delete _parsed.exchange(other._parsed.exchange(nullptr));
    }
    return *this;
}

Url::~Url() {
    discardParseResult();
}

void Url::discardParseResult() {
    delete _parsed.exchange(nullptr);
}

const http_parser_url* Url::parsed() const {
    // Acquire pairs with the acq_rel store below, so the fields of a result that another thread
    // published are visible here.
    http_parser_url* current = _parsed.load(std::memory_order_acquire);
    if (current != nullptr) {
        return current;
    }
    // The parser keeps offsets and lengths in 16 bits, so a longer text
    // would come back with wrong components: it counts as not parsing.
    if (_text.size() > std::numeric_limits<uint16_t>::max()) {
        return nullptr;
    }
    auto result = std::make_unique<http_parser_url>();
    http_parser_url_init(result.get());
    // A failed parse stores nothing, so the next access parses again; the unique_ptr frees the
    // attempt.
    if (http_parser_parse_url(_text.data(), _text.size(), 0, result.get()) != 0) {
        return nullptr;
    }
    // Fails when another thread stored its result first; current then holds that result, and ours
    // is freed by the unique_ptr.
    if (_parsed.compare_exchange_strong(current, result.get(), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
        return result.release();
    }
    // Another thread published its result first; both are equal.
    return current;
}

void Url::getComponent(int field, std::string& out) const {
    const http_parser_url* result = parsed();
    if (result == nullptr) {
        return;
    }
    // A parsed URL that lacks the field gives an empty out; out is left untouched only when the
    // text does not parse at all (the return above).
    if ((result->field_set & (1u << field)) == 0) {
        out.clear();
        return;
    }
    out.assign(_text, result->field_data[field].off, result->field_data[field].len);
}

Url Url::fromLocalPath(const std::string& path, PathStyle style) {
    if (path.find("://") != std::string::npos) {
        throw UrlException();
    }
    std::string text;
    const bool rooted = style == PathStyle::Windows ? FileUrlConverter::fromWindowsPath(path, text)
                                                    : FileUrlConverter::fromNativePath(path, text);
    return rooted ? Url(text) : Url();
}

Url Url::fromUrlPath(const std::string& path) {
    return Url(LocalhostFileUrl + path);
}

void Url::getScheme(std::string& out) const {
    getComponent(UF_SCHEMA, out);
}

void Url::getHost(std::string& out) const {
    getComponent(UF_HOST, out);
}

uint16_t Url::getPort() const {
    const http_parser_url* result = parsed();
    return result == nullptr ? 0 : result->port;
}

void Url::getPath(std::string& out) const {
    getComponent(UF_PATH, out);
}

void Url::getDecodedPath(std::string& out) const {
    const char* path = nullptr;
    size_t length = 0;
    // Decodes straight from the text without copying the raw path first; out changes only when the
    // text parses.
    if (!findPath(path, length)) {
        return;
    }
    std::string result;
    result.reserve(length);
    appendDecoded(path, length, result);
    out = std::move(result);
}

bool Url::findPath(const char*& path, size_t& length) const {
    const http_parser_url* result = parsed();
    if (result == nullptr) {
        return false;
    }
    const bool present = (result->field_set & (1u << UF_PATH)) != 0;
    // Without a path, the pointer is the start of the text and the length is 0, so callers need no
    // special case.
    path = _text.data() + (present ? result->field_data[UF_PATH].off : 0);
    length = present ? result->field_data[UF_PATH].len : 0;
    return true;
}

bool Url::getParsedPath(std::string& path) const {
    if (parsed() == nullptr) {
        return false;
    }
    getPath(path);
    return true;
}

void Url::getQuery(std::string& out) const {
    getComponent(UF_QUERY, out);
}

void Url::getFragment(std::string& out) const {
    getComponent(UF_FRAGMENT, out);
}

void Url::getInnerPath(std::string& out) const {
    std::string path;
    if (!getParsedPath(path)) {
        return;
    }
    const size_t nested = path.find("://");
    const size_t slash = nested == std::string::npos ? std::string::npos : path.find('/', nested + 3);
    out = slash == std::string::npos ? path : path.substr(slash);
}

void Url::getPathSegments(std::vector<std::string>& segments, bool decode) const {
    std::string path;
    if (decode) {
        getDecodedPath(path);
    } else {
        getPath(path);
    }
    // Without its first character (the leading "/").
    if (path.size() <= 1) {
        return;
    }
    splitInto(path.data() + 1, path.size() - 1, '/', segments);
}

size_t Url::getQueryParameters(std::map<std::string, std::string>& params, bool decode) const {
    params.clear();
    std::string query;
    getQuery(query);
    // Strips the leading "?" characters; a query made only of "?" has no non-"?" position, so the
    // whole query is erased.
    query.erase(0, query.find_first_not_of('?'));
    if (query.empty()) {
        return 0;
    }
    for (const std::string& piece : splitAt(query, '&')) {
        const std::vector<std::string> parts = splitAt(piece, '=');
        // Only a split into exactly two parts gives a name and a value; any other piece, such as
        // "flag", is stored whole as a name, and clear() empties any value that an earlier piece
        // gave that name.
        if (parts.size() == 2) {
            params[decoded(parts[0], decode)] = decoded(parts[1], decode);
        } else {
            params[decoded(piece, decode)].clear();
        }
    }
    return params.size();
}

bool Url::isFileUrl() const {
    return boost::algorithm::to_lower_copy(_text).find("file://") != std::string::npos;
}

void Url::toLocalPath(std::string& out, PathStyle style) const {
    if (_text.empty()) {
        out.clear();
        return;
    }
    if (!isFileUrl()) {
        return;
    }
    if (style == PathStyle::Windows) {
        FileUrlConverter::toWindowsPath(_text, out);
    } else {
        FileUrlConverter::toNativePath(_text, out);
    }
}

bool Url::urlPathToLocalPath(const std::string& path, std::string& out, PathStyle style) {
    try {
        // Building the Url can throw UrlException; the catch turns that into false. The Windows
        // style reports true because toWindowsPath has no failure result.
        const Url url = fromUrlPath(path);
        if (style == PathStyle::Windows) {
            url.toLocalPath(out, style);
            return true;
        }
        return FileUrlConverter::toNativePath(url.toString(), out);
    } catch (...) {
        return false;
    }
}

void Url::encodeUrl(const std::string& in, std::string& out) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string result;
    // Three bytes per input byte is the worst case, so the loop never reallocates. For example, "a
    // b" gives "a%20b" and the byte 0xE9 gives "%E9".
    result.reserve(in.size() * 3);
    for (const char c : in) {
        const auto byte = static_cast<unsigned char>(c);
        if (isAsciiAlphanumeric(byte)) {
            result += c;
        } else {
            result += '%';
            result += Hex[byte >> 4];
            result += Hex[byte & 0x0F];
        }
    }
    out = std::move(result);
}

void Url::decodeUrl(const std::string& in, std::string& out) {
    // in and out may be one string.
    std::string result;
    result.reserve(in.size());
    appendDecoded(in.data(), in.size(), result);
    out = std::move(result);
}

void Url::replaceFirst(std::string& text, const std::string& find, const std::string& replacement) {
    // Without this guard, an empty find would match at position 0 and insert the replacement at
    // the front.
    if (find.empty()) {
        return;
    }
    const size_t at = text.find(find);
    if (at != std::string::npos) {
        text.replace(at, find.size(), replacement);
    }
}

void Url::replaceBeforeLastSlash(std::string& text, const std::string& newBeginning) {
    // "/a/b/c.txt" with "X" becomes "X/c.txt"; a text without "/" stays unchanged.
    const size_t slash = text.rfind('/');
    if (slash != std::string::npos) {
        text.replace(0, slash, newBeginning);
    }
}

} // namespace ZK
