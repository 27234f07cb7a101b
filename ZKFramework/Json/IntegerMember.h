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

namespace detail {

// What a member must hold to be read into a T, and how it is read.
template <typename T> struct MemberKind {
    using Element = T; // Object, Array, Number, String, Boolean or Null
    static constexpr const char* Expected = "of another kind";
    static bool take(const T& element, T& out) {
        out = element;
        return true;
    }
};
template <> struct MemberKind<std::string> {
    using Element = String;
    static constexpr const char* Expected = "not a string";
    static bool take(const String& element, std::string& out) {
        out = element.value();
        return true;
    }
};
template <> struct MemberKind<bool> {
    using Element = Boolean;
    static constexpr const char* Expected = "not true or false";
    static bool take(const Boolean& element, bool& out) {
        out = element.value();
        return true;
    }
};
template <> struct MemberKind<double> {
    using Element = Number;
    static constexpr const char* Expected = "not a number";
    static bool take(const Number& element, double& out) {
        out = element.value();
        return true;
    }
};
template <> struct MemberKind<Object> {
    using Element = Object;
    static constexpr const char* Expected = "not an object";
    static bool take(const Object& element, Object& out) {
        out = element;
        return true;
    }
};
template <> struct MemberKind<Array> {
    using Element = Array;
    static constexpr const char* Expected = "not an array";
    static bool take(const Array& element, Array& out) {
        out = element;
        return true;
    }
};

} // namespace detail

// The member name of object as an Integer.
template <typename Integer>
MemberRead readIntegerMember(const Object& object, const char* name, Integer& out, std::string& error) {
    const auto found = object.find(name);
    if (found == object.end())
        return MemberRead::Absent;
    const Number* number = found->element.template tryAs<Number>();
    if (!number) {
        error = std::string(name) + ": not a number";
        return MemberRead::Invalid;
    }
    if (!toInteger(*number, out)) {
        error = std::string(name) + ": not a whole number in range";
        return MemberRead::Invalid;
    }
    return MemberRead::Read;
}

// The member name of object as a T: an integer type (see
// readIntegerMember), double, bool, std::string, Object or Array. Invalid,
// with error "name: not a string" (and so on), when it holds another kind.
template <typename T>
MemberRead readMember(const Object& object, const char* name, T& out, std::string& error) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        return readIntegerMember(object, name, out, error);
    } else {
        using Kind = detail::MemberKind<T>;
        const auto found = object.find(name);
        if (found == object.end())
            return MemberRead::Absent;
        const auto* element = found->element.template tryAs<typename Kind::Element>();
        if (!element || !Kind::take(*element, out)) {
            error = std::string(name) + ": " + Kind::Expected;
            return MemberRead::Invalid;
        }
        return MemberRead::Read;
    }
}

} // namespace json
