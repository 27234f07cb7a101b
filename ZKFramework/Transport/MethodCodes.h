#pragma once

#include <string>

namespace ZK {

// The request method codes that every transport gives its requests: 0
// "DELETE", 1 "GET", 2 "HEAD", 3 "POST", 4 "PUT", ... 25 "PURGE". The
// installed parser library numbers its methods differently (and knows more
// of them), so codes are always looked up by name.
class MethodCodes {
public:
    // -1 for a name without a code.
    static int codeOf(const std::string& name);
};

} // namespace ZK
