/*
 * Method names map to codes by their position in one table, so each code is its array index and
 * both lookups stay in step.
 */
#include <ZKFramework/Core/MethodCodes.h>

#include <iterator>

namespace ZK {

namespace {
const char* const MethodNames[] = {"DELETE",   "GET",       "HEAD",     "POST",   "PUT",       "CONNECT",
                                   "OPTIONS",  "TRACE",     "COPY",     "LOCK",   "MKCOL",     "MOVE",
                                   "PROPFIND", "PROPPATCH", "SEARCH",   "UNLOCK", "REPORT",    "MKACTIVITY",
                                   "CHECKOUT", "MERGE",     "M-SEARCH", "NOTIFY", "SUBSCRIBE", "UNSUBSCRIBE",
                                   "PATCH",    "PURGE"};
} // namespace

int MethodCodes::codeOf(const std::string& name) {
    // The search is linear and case-sensitive: "POST" gives 3, but "post" gives -1.
    for (size_t code = 0; code < std::size(MethodNames); ++code) {
        if (name == MethodNames[code])
            return static_cast<int>(code);
    }
    return -1;
}

const char* MethodCodes::nameOf(int code) {
    // The range check keeps nameOf(-1) or nameOf(26) from reading past the table.
    if (code < 0 || static_cast<size_t>(code) >= std::size(MethodNames))
        return "";
    return MethodNames[code];
}

} // namespace ZK
