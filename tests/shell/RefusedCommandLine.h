#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ZK::Test {

// A command line the server refuses, with the reason it gives.
struct RefusedCommandLine {
    const char* name;
    std::vector<std::string> arguments;
    std::string reason;
};

// Names the case in CTest's listing instead of dumping its bytes.
inline void PrintTo(const RefusedCommandLine& refused, std::ostream* out) {
    *out << refused.name;
}

// The test name suffix of a case: its name.
struct RefusedCommandLineName {
    template <class ParamInfo> std::string operator()(const ParamInfo& info) const { return info.param.name; }
};

} // namespace ZK::Test
