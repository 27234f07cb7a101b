#pragma once

// The JSON document model: an object keeps its members in insertion order,
// with lookup by name; every other element is a plain value. All elements
// are values: copying an element copies its whole subtree.

#include <ZKFramework/Json/Exception.h>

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
    // The members, in order.
    using Members = std::vector<Member>;
    // Walks the members in order.
    using iterator = Members::iterator;
    // Walks the members in order.
    using const_iterator = Members::const_iterator;

    Object() = default;
    // A copy.
    Object(const Object& other) = default;
    // Takes other's members.
    Object(Object&& other) noexcept = default;
    // Copies first, so assigning a part of this object to it is safe.
    Object& operator=(const Object& other);
    // Takes other's members.
    Object& operator=(Object&& other) noexcept;
    ~Object() = default;

    // The first member.
    iterator begin();
    // Past the last member.
    iterator end();
    // The first member.
    const_iterator begin() const;
    // Past the last member.
    const_iterator end() const;
    // How many members there are.
    std::size_t size() const;
    // Whether there are none.
    bool empty() const;

    // end() when the object has no member of that name.
    iterator find(std::string_view name);
    // The member of that name, or end().
    const_iterator find(std::string_view name) const;

    // Appends a member; throws "Object member already exists: " + name when
    // the name is taken.
    iterator insert(Member member);
    // Appends a null member of that name unless the name is taken: the
    // member of that name, and whether it is the new one.
    std::pair<iterator, bool> try_emplace(std::string name);
    // Removes the member at position; the one after it.
    iterator erase(iterator position);
    // Removes every member.
    void clear();
    // Makes room for count members.
    void reserve(std::size_t count);

    // The member's element, appended as null when missing.
    UnknownElement& operator[](std::string_view name);
    // Throws "Object member not found: " + name when missing.
    const UnknownElement& operator[](std::string_view name) const;

    // The same members, in the same order.
    bool operator==(const Object& other) const;
    // Not the same members in the same order.
    bool operator!=(const Object& other) const { return !(*this == other); }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t position(std::string_view name) const;
    // Takes the member just appended into the index.
    void indexLast();
    void indexPosition(std::size_t position);
    void rebuildIndex();

    Members _members;
    // Open addressing: each slot holds a member position + 1, or 0 when free.
    // Empty while the object is small enough for a linear scan.
    std::vector<std::uint32_t> _index;
};

// A JSON array: elements in order.
class Array {
public:
    // The elements, in order.
    using Elements = std::vector<UnknownElement>;
    // Walks the elements in order.
    using iterator = Elements::iterator;
    // Walks the elements in order.
    using const_iterator = Elements::const_iterator;

    Array() = default;
    // A copy.
    Array(const Array& other) = default;
    // Takes other's elements.
    Array(Array&& other) noexcept = default;
    // Copies first, so assigning a part of this array to it is safe.
    Array& operator=(const Array& other);
    // Takes other's elements.
    Array& operator=(Array&& other) noexcept;
    ~Array() = default;

    // The first element.
    iterator begin();
    // Past the last element.
    iterator end();
    // The first element.
    const_iterator begin() const;
    // Past the last element.
    const_iterator end() const;
    // How many elements there are.
    std::size_t size() const;
    // Whether there are none.
    bool empty() const;

    // Inserts element before position; the inserted one.
    iterator insert(const_iterator position, UnknownElement element);
    // Removes the element at position; the one after it.
    iterator erase(const_iterator position);
    // Appends element.
    void push_back(UnknownElement element);
    // Keeps size elements, adding null ones at the end.
    void resize(std::size_t size);
    // Makes room for size elements.
    void reserve(std::size_t size);
    // Removes every element.
    void clear();

    // Grows the array with nulls to reach the index.
    UnknownElement& operator[](std::size_t index);
    // Throws "Array index out of range" past the end.
    const UnknownElement& operator[](std::size_t index) const;

    // The same elements in the same order.
    bool operator==(const Array& other) const;
    // Not the same elements in the same order.
    bool operator!=(const Array& other) const { return !(*this == other); }

private:
    Elements _elements;
};

// A double and the number of significant digits it is written with.
class Number {
public:
    // The precision of a number made without one.
    static constexpr int kDefaultPrecision = 20;

    // value, written with precision significant digits.
    Number(double value = 0.0, int precision = kDefaultPrecision) : _value(value), _precision(precision) {}

    // The value.
    double value() const { return _value; }
    // The significant digits it is written with.
    int precision() const { return _precision; }
    // Replaces the value.
    void setValue(double value) { _value = value; }
    // The value.
    operator double() const { return _value; }

    // The same value and precision.
    bool operator==(const Number& other) const {
        return _value == other._value && _precision == other._precision;
    }
    // Not the same value and precision.
    bool operator!=(const Number& other) const { return !(*this == other); }

private:
    double _value;
    int _precision;
};

// A JSON string: UTF-8 text (written with escapes).
class String {
public:
    String() = default;
    // Holds value.
    String(std::string value) : _value(std::move(value)) {}
    // Holds value.
    String(const char* value) : _value(value) {}

    // The text.
    const std::string& value() const { return _value; }
    // The text.
    std::string& value() { return _value; }
    // The text.
    operator const std::string&() const { return _value; }

    // The same text.
    bool operator==(const String& other) const { return _value == other._value; }
    // Not the same text.
    bool operator!=(const String& other) const { return !(*this == other); }

private:
    std::string _value;
};

// A JSON true or false.
class Boolean {
public:
    // Holds value.
    Boolean(bool value = false) : _value(value) {}

    // The value.
    bool value() const { return _value; }
    // Replaces the value.
    void setValue(bool value) { _value = value; }
    // The value.
    operator bool() const { return _value; }

    // The same value.
    bool operator==(const Boolean& other) const { return _value == other._value; }
    // Not the same value.
    bool operator!=(const Boolean& other) const { return !(*this == other); }

private:
    bool _value;
};

// JSON null.
class Null {
public:
    // Every null is the same.
    bool operator==(const Null&) const { return true; }
    // Every null is the same.
    bool operator!=(const Null&) const { return false; }
};

// Any element. The const conversions (const as<T>, the const operators)
// throw json::Exception "Bad cast" when the element holds another type; the
// non-const ones never fail: they replace the element by an empty value of
// the asked type (number 0, empty string, object or array, false) and
// return that, which is how a document is built. To read what a client
// sent, use is<T>, tryAs<T> or json::readMember (IntegerMember.h), which
// say when a member is of another kind, never as<T> on a non-const element.
class UnknownElement {
public:
    UnknownElement() = default;
    // Holds a copy of value.
    UnknownElement(const Object& value);
    // Takes value.
    UnknownElement(Object&& value);
    // Holds a copy of value.
    UnknownElement(const Array& value);
    // Takes value.
    UnknownElement(Array&& value);
    // Holds a copy of value.
    UnknownElement(const Number& value);
    // Holds a copy of value.
    UnknownElement(const String& value);
    // Takes value.
    UnknownElement(String&& value);
    // Holds a copy of value.
    UnknownElement(const Boolean& value);
    // Holds a copy of value.
    UnknownElement(const Null& value);
    // A copy.
    UnknownElement(const UnknownElement& other) = default;
    // Takes other's value.
    UnknownElement(UnknownElement&& other) noexcept = default;
    // Copies first, so assigning a part of this element to it is safe.
    UnknownElement& operator=(const UnknownElement& other);
    // Takes other's value.
    UnknownElement& operator=(UnknownElement&& other) noexcept;
    ~UnknownElement() = default;

    // Whether the element holds a T (Object, Array, Number, String, Boolean
    // or Null).
    template <typename T> bool is() const { return std::holds_alternative<T>(_value); }

    // The value as a T; null when it holds another kind (the checked read).
    template <typename T> const T* tryAs() const { return std::get_if<T>(&_value); }

    // The value as a T; throws json::Exception "Bad cast" when it holds
    // another kind.
    template <typename T> const T& as() const {
        if (const T* value = std::get_if<T>(&_value))
            return *value;
        throw Exception("Bad cast");
    }

    // The value as a T; when it holds another kind, it is first replaced by
    // an empty T (building a document): nothing is thrown.
    template <typename T> T& as() {
        if (!std::holds_alternative<T>(_value))
            _value.template emplace<T>();
        return std::get<T>(_value);
    }

    // The value as an Object (throws json::Exception when it is none).
    operator const Object&() const { return as<Object>(); }
    // The value as an Array.
    operator const Array&() const { return as<Array>(); }
    // The value as a Number.
    operator const Number&() const { return as<Number>(); }
    // The value as a String.
    operator const String&() const { return as<String>(); }
    // The value as a Boolean.
    operator const Boolean&() const { return as<Boolean>(); }
    // The value as Null.
    operator const Null&() const { return as<Null>(); }
    // The value as an Object (throws json::Exception when it is none).
    operator Object&() { return as<Object>(); }
    // The value as an Array.
    operator Array&() { return as<Array>(); }
    // The value as a Number.
    operator Number&() { return as<Number>(); }
    // The value as a String.
    operator String&() { return as<String>(); }
    // The value as a Boolean.
    operator Boolean&() { return as<Boolean>(); }
    // The value as Null.
    operator Null&() { return as<Null>(); }

    // Member access; the non-const forms turn the element into an object or
    // array first, as the conversions do.
    UnknownElement& operator[](std::string_view name) { return as<Object>()[name]; }
    // The member of that name of the Object held.
    const UnknownElement& operator[](std::string_view name) const { return as<Object>()[name]; }
    // The element at index of the Array held.
    UnknownElement& operator[](std::size_t index) { return as<Array>()[index]; }
    // The element at index of the Array held.
    const UnknownElement& operator[](std::size_t index) const { return as<Array>()[index]; }

    // The same kind and value.
    bool operator==(const UnknownElement& other) const;
    // Not the same kind and value.
    bool operator!=(const UnknownElement& other) const { return !(*this == other); }

    // Calls visitor with the held value (as the variant's std::visit does).
    template <typename Visitor> decltype(auto) visit(Visitor&& visitor) const {
        return std::visit(std::forward<Visitor>(visitor), _value);
    }

private:
    std::variant<Null, Boolean, Number, String, Array, Object> _value;
};

// One member of an Object: its name and element.
struct Object::Member {
    Member() = default;
    // A member of that name and element.
    Member(std::string memberName, UnknownElement memberElement = UnknownElement())
        : name(std::move(memberName)), element(std::move(memberElement)) {}

    // The same name and element.
    bool operator==(const Member& other) const { return name == other.name && element == other.element; }
    // Not the same name and element.
    bool operator!=(const Member& other) const { return !(*this == other); }

    // The member's name.
    std::string name;
    // The member's element.
    UnknownElement element;
};

inline UnknownElement::UnknownElement(const Object& value) : _value(value) {}
inline UnknownElement::UnknownElement(const Array& value) : _value(value) {}
inline bool UnknownElement::operator==(const UnknownElement& other) const {
    return _value == other._value;
}
inline UnknownElement::UnknownElement(Object&& value) : _value(std::move(value)) {}
inline UnknownElement::UnknownElement(Array&& value) : _value(std::move(value)) {}
inline UnknownElement::UnknownElement(const Number& value) : _value(value) {}
inline UnknownElement::UnknownElement(const String& value) : _value(value) {}
inline UnknownElement::UnknownElement(String&& value) : _value(std::move(value)) {}
inline UnknownElement::UnknownElement(const Boolean& value) : _value(value) {}
inline UnknownElement::UnknownElement(const Null& value) : _value(value) {}
// Defined where Member and UnknownElement are complete: from C++20 on the
// vector's members are constexpr and instantiated where they are used.
inline Object::iterator Object::begin() {
    return _members.begin();
}
inline Object::iterator Object::end() {
    return _members.end();
}
inline Object::const_iterator Object::begin() const {
    return _members.begin();
}
inline Object::const_iterator Object::end() const {
    return _members.end();
}
inline std::size_t Object::size() const {
    return _members.size();
}
inline bool Object::empty() const {
    return _members.empty();
}
inline void Object::reserve(std::size_t count) {
    _members.reserve(count);
}
inline Array::iterator Array::begin() {
    return _elements.begin();
}
inline Array::iterator Array::end() {
    return _elements.end();
}
inline Array::const_iterator Array::begin() const {
    return _elements.begin();
}
inline Array::const_iterator Array::end() const {
    return _elements.end();
}
inline std::size_t Array::size() const {
    return _elements.size();
}
inline bool Array::empty() const {
    return _elements.empty();
}

} // namespace json
