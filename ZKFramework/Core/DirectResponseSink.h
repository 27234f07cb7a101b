#pragma once

#include <string>

namespace ZK {

// What an in-process caller implements to receive the answer to a direct
// request: some content types, then exactly one response or error.
class DirectResponseSink {
public:
    virtual ~DirectResponseSink() = default;
    // The answer's body.
    virtual void onResponse(const std::string& body) = 0;
    // The request failed with that status.
    virtual void onError(int status) = 0;
    // The answer's content type.
    virtual void onContentType(const std::string& type) = 0;
};

} // namespace ZK
