#pragma once

// The JSON document model: an object keeps its members in insertion order,
// with lookup by name; every other element is a plain value. All elements
// are values: copying an element copies its whole subtree.

#include "Json/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class UnknownElement;

// Members in insertion order. Names are found through a linear scan while the
// object is small and through a hash index (positions into the members) once
// it grows. Like std::vector, adding a member may move the others: do not keep
// a reference to one member across an insertion into the same object.
class Object {
public:
    struct Member;
    using Members = std::vector<Member>;
    using iterator = Members::iterator;
    using const_iterator = Members::const_iterator;

    Object() = default;
    Object(const Object& other) = default;
    Object(Object&& other) noexcept = default;
    // Copies first, so assigning a part of this object to it is safe.
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object() = default;

    iterator begin() { return _members.begin(); }
    iterator end() { return _members.end(); }
    const_iterator begin() const { return _members.begin(); }
    const_iterator end() const { return _members.end(); }
    std::size_t size() const { return _members.size(); }
    bool empty() const { return _members.empty(); }

    // end() when the object has no member of that name.
    iterator find(std::string_view name);
    const_iterator find(std::string_view name) const;

    // Appends a member; throws "Object member already exists: " + name when
    // the name is taken.
    iterator insert(Member member);
    iterator erase(iterator position);
    void clear();
    void reserve(std::size_t count) { _members.reserve(count); }

    // The member's element, appended as null when missing.
    UnknownElement& operator[](std::string_view name);
    // Throws "Object member not found: " + name when missing.
    const UnknownElement& operator[](std::string_view name) const;

    bool operator==(const Object& other) const;
    bool operator!=(const Object& other) const { return !(*this == other); }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t position(std::string_view name) const;
    void append(Member&& member);
    void indexPosition(std::size_t position);
    void rebuildIndex();

    Members _members;
    // Open addressing: each slot holds a member position + 1, or 0 when free.
    // Empty while the object is small enough for a linear scan.
    std::vector<std::uint32_t> _index;
};

class Array {
public:
    using Elements = std::vector<UnknownElement>;
    using iterator = Elements::iterator;
    using const_iterator = Elements::const_iterator;

    Array() = default;
    Array(const Array& other) = default;
    Array(Array&& other) noexcept = default;
    // Copies first, so assigning a part of this array to it is safe.
    Array& operator=(const Array& other);
    Array& operator=(Array&& other) noexcept;
    ~Array() = default;

    iterator begin() { return _elements.begin(); }
    iterator end() { return _elements.end(); }
    const_iterator begin() const { return _elements.begin(); }
    const_iterator end() const { return _elements.end(); }
    std::size_t size() const { return _elements.size(); }
    bool empty() const { return _elements.empty(); }

    iterator insert(const_iterator position, UnknownElement element);
    iterator erase(const_iterator position);
    void push_back(UnknownElement element);
    void resize(std::size_t size);
    void reserve(std::size_t size);
    void clear();

    // Grows the array with nulls to reach the index.
    UnknownElement& operator[](std::size_t index);
    // Throws "Array index out of range" past the end.
    const UnknownElement& operator[](std::size_t index) const;

    bool operator==(const Array& other) const;
    bool operator!=(const Array& other) const { return !(*this == other); }

private:
    Elements _elements;
};

// A double and the number of significant digits it is written with.
class Number {
public:
    static constexpr int kDefaultPrecision = 20;

    Number(double value = 0.0, int precision = kDefaultPrecision) : _value(value), _precision(precision) {}

    double value() const { return _value; }
    int precision() const { return _precision; }
    void setValue(double value) { _value = value; }
    operator double() const { return _value; }

    bool operator==(const Number& other) const {
        return _value == other._value && _precision == other._precision;
    }
    bool operator!=(const Number& other) const { return !(*this == other); }

private:
    double _value;
    int _precision;
};

class String {
public:
    String() = default;
    String(std::string value) : _value(std::move(value)) {}
    String(const char* value) : _value(value) {}

    const std::string& value() const { return _value; }
    std::string& value() { return _value; }
    operator const std::string&() const { return _value; }

    bool operator==(const String& other) const { return _value == other._value; }
    bool operator!=(const String& other) const { return !(*this == other); }

private:
    std::string _value;
};

class Boolean {
public:
    Boolean(bool value = false) : _value(value) {}

    bool value() const { return _value; }
    void setValue(bool value) { _value = value; }
    operator bool() const { return _value; }

    bool operator==(const Boolean& other) const { return _value == other._value; }
    bool operator!=(const Boolean& other) const { return !(*this == other); }

private:
    bool _value;
};

class Null {
public:
    bool operator==(const Null&) const { return true; }
    bool operator!=(const Null&) const { return false; }
};

// Any element. The const conversions throw "Bad cast" when the element holds
// another type; the non-const conversions never fail: they replace the
// element by an empty value of the asked type (number 0, empty string,
// object or array, false) and return that.
class UnknownElement {
public:
    UnknownElement() = default;
    UnknownElement(const Object& value) : _value(value) {}
    UnknownElement(Object&& value) : _value(std::move(value)) {}
    UnknownElement(const Array& value) : _value(value) {}
    UnknownElement(Array&& value) : _value(std::move(value)) {}
    UnknownElement(const Number& value) : _value(value) {}
    UnknownElement(const String& value) : _value(value) {}
    UnknownElement(String&& value) : _value(std::move(value)) {}
    UnknownElement(const Boolean& value) : _value(value) {}
    UnknownElement(const Null& value) : _value(value) {}
    UnknownElement(const UnknownElement& other) = default;
    UnknownElement(UnknownElement&& other) noexcept = default;
    // Copies first, so assigning a part of this element to it is safe.
    UnknownElement& operator=(const UnknownElement& other);
    UnknownElement& operator=(UnknownElement&& other) noexcept;
    ~UnknownElement() = default;

    // Whether the element holds a T (Object, Array, Number, String, Boolean
    // or Null).
    template <typename T> bool is() const { return std::holds_alternative<T>(_value); }

    template <typename T> const T& as() const {
        if (const T* value = std::get_if<T>(&_value))
            return *value;
        throw Exception("Bad cast");
    }

    template <typename T> T& as() {
        if (!std::holds_alternative<T>(_value))
            _value.template emplace<T>();
        return std::get<T>(_value);
    }

    operator const Object&() const { return as<Object>(); }
    operator const Array&() const { return as<Array>(); }
    operator const Number&() const { return as<Number>(); }
    operator const String&() const { return as<String>(); }
    operator const Boolean&() const { return as<Boolean>(); }
    operator const Null&() const { return as<Null>(); }
    operator Object&() { return as<Object>(); }
    operator Array&() { return as<Array>(); }
    operator Number&() { return as<Number>(); }
    operator String&() { return as<String>(); }
    operator Boolean&() { return as<Boolean>(); }
    operator Null&() { return as<Null>(); }

    // Member access; the non-const forms turn the element into an object or
    // array first, as the conversions do.
    UnknownElement& operator[](std::string_view name) { return as<Object>()[name]; }
    const UnknownElement& operator[](std::string_view name) const { return as<Object>()[name]; }
    UnknownElement& operator[](std::size_t index) { return as<Array>()[index]; }
    const UnknownElement& operator[](std::size_t index) const { return as<Array>()[index]; }

    bool operator==(const UnknownElement& other) const { return _value == other._value; }
    bool operator!=(const UnknownElement& other) const { return !(*this == other); }

    // Calls visitor with the held value (as the variant's std::visit does).
    template <typename Visitor> decltype(auto) visit(Visitor&& visitor) const {
        return std::visit(std::forward<Visitor>(visitor), _value);
    }

private:
    std::variant<Null, Boolean, Number, String, Array, Object> _value;
};

struct Object::Member {
    Member() = default;
    Member(std::string memberName, UnknownElement memberElement = UnknownElement())
        : name(std::move(memberName)), element(std::move(memberElement)) {}

    bool operator==(const Member& other) const { return name == other.name && element == other.element; }
    bool operator!=(const Member& other) const { return !(*this == other); }

    std::string name;
    UnknownElement element;
};

} // namespace json
