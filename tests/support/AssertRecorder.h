#pragma once

#include <string>
#include <vector>

namespace ZK::Test {

// Replaces the assertion handler for its lifetime and records the text of
// every failed condition instead of aborting.
class AssertRecorder {
public:
    AssertRecorder();
    ~AssertRecorder();
    AssertRecorder(const AssertRecorder&) = delete;
    AssertRecorder& operator=(const AssertRecorder&) = delete;

    std::vector<std::string> conditions() const;
};

} // namespace ZK::Test
