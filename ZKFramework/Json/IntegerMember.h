#pragma once

#include <ZKFramework/Json/Elements.h>

#include <cmath>
#include <limits>
#include <string>

namespace json {

// The one way a JSON number becomes an integer field: only a whole number
// that Integer holds passes (a fraction, an infinite or out-of-range value
// does not, where a plain cast would be undefined behaviour).
template <typename Integer> bool toInteger(const Number& number, Integer& out) {
    const double value = number.value();
    if (!std::isfinite(value) || std::trunc(value) != value)
        return false;
    // 2^digits is an exact double and the first value past the range.
    const double limit = std::ldexp(1.0, std::numeric_limits<Integer>::digits);
    const double lowest = std::numeric_limits<Integer>::is_signed ? -limit : 0.0;
    if (value < lowest || value >= limit)
        return false;
    out = static_cast<Integer>(value);
    return true;
}

enum class IntegerMember {
    Absent,  // no member of that name; out unchanged
    Read,    // out holds its value
    Invalid, // not a number, not whole, or out of range; error names the member
};

// The member name of object as an Integer.
template <typename Integer>
IntegerMember readIntegerMember(const Object& object, const char* name, Integer& out, std::string& error) {
    const auto found = object.find(name);
    if (found == object.end())
        return IntegerMember::Absent;
    if (!found->element.template is<Number>()) {
        error = std::string(name) + ": not a number";
        return IntegerMember::Invalid;
    }
    if (!toInteger(found->element.template as<Number>(), out)) {
        error = std::string(name) + ": not a whole number in range";
        return IntegerMember::Invalid;
    }
    return IntegerMember::Read;
}

} // namespace json
