#pragma once

#include <stdexcept>
#include <string>

namespace json {

// Every fault of the JSON model and reader; what() is the fault's text.
class Exception : public std::runtime_error {
public:
    // An error with that message.
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

} // namespace json
