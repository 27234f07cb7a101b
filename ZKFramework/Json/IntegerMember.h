#pragma once

#include <ZKFramework/Json/Elements.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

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

// What reading a member of a client's object found.
enum class MemberRead {
    Absent,  // no member of that name; out unchanged
    Read,    // out holds its value
    Invalid, // of another kind (or, for an integer, not whole or out of
             // range); error names the member
};
// The name it had when only integers were read.
using IntegerMember = MemberRead;

// The member name of object when it holds an Element: Read with found
// pointing at it, Absent, or Invalid with error "name: " + expected.
template <typename Element>
MemberRead findMember(const Object& object, const char* name, const Element*& found, const char* expected,
                      std::string& error) {
    const auto member = object.find(name);
    if (member == object.end())
        return MemberRead::Absent;
    found = member->element.template tryAs<Element>();
    if (found)
        return MemberRead::Read;
    error = std::string(name) + ": " + expected;
    return MemberRead::Invalid;
}

// The member name of object as an Integer.
template <typename Integer>
MemberRead readIntegerMember(const Object& object, const char* name, Integer& out, std::string& error) {
    const Number* number = nullptr;
    const MemberRead read = findMember(object, name, number, "not a number", error);
    if (read == MemberRead::Read && !toInteger(*number, out)) {
        error = std::string(name) + ": not a whole number in range";
        return MemberRead::Invalid;
    }
    return read;
}

// The member name of object as an integer type (see readIntegerMember).
template <typename Integer>
std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, MemberRead>
readMember(const Object& object, const char* name, Integer& out, std::string& error) {
    return readIntegerMember(object, name, out, error);
}
// The member name of object as a string ("name: not a string").
MemberRead readMember(const Object& object, const char* name, std::string& out, std::string& error);
// The member name of object as true or false ("name: not true or false").
MemberRead readMember(const Object& object, const char* name, bool& out, std::string& error);
// The member name of object as a number ("name: not a number").
MemberRead readMember(const Object& object, const char* name, double& out, std::string& error);
// The member name of object as an object ("name: not an object").
MemberRead readMember(const Object& object, const char* name, Object& out, std::string& error);
// The member name of object as an array ("name: not an array").
MemberRead readMember(const Object& object, const char* name, Array& out, std::string& error);

} // namespace json
