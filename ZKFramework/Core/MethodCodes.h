#pragma once

#include <string>

namespace ZK {

// The request method codes that every transport gives its requests: 0
// "DELETE", 1 "GET", 2 "HEAD", 3 "POST", 4 "PUT", ... 25 "PURGE". The
// installed parser library numbers its methods differently (and knows more
// of them), so codes are always looked up by name.
class MethodCodes {
public:
    // The codes that the resource handlers act on.
    enum : int { Delete = 0, Get = 1, Post = 3, Put = 4 };

    // -1 for a name without a code.
    static int codeOf(const std::string& name);
    // The name of a code; empty for a code without a name.
    static const char* nameOf(int code);
};

} // namespace ZK
