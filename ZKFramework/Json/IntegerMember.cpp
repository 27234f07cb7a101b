/*
 * Reads a member of a JSON object as a string, boolean, double, object or array; the header's
 * template handles integer kinds. Each overload passes readKind the element kind to look for, the
 * error text for a mismatch and a lambda that copies the value out. readKind asks findMember for
 * the member and writes out only when the result is Read, so on Absent or Invalid out keeps its
 * earlier value.
 */
#include <ZKFramework/Json/IntegerMember.h>

namespace json {

namespace {

// Copies the member's value out when it is of the kind.
template <typename Element, typename Out, typename Take>
MemberRead readKind(const Object& object, const char* name, Out& out, const char* expected,
                    std::string& error, Take take) {
    // Stays null unless findMember returns Read, which is the only case where it is dereferenced.
    const Element* found = nullptr;
    const MemberRead read = findMember(object, name, found, expected, error);
    if (read == MemberRead::Read)
        out = take(*found);
    return read;
}

} // namespace

MemberRead readMember(const Object& object, const char* name, std::string& out, std::string& error) {
    return readKind<String>(object, name, out, "not a string", error,
                            [](const String& value) { return value.value(); });
}

MemberRead readMember(const Object& object, const char* name, bool& out, std::string& error) {
    return readKind<Boolean>(object, name, out, "not true or false", error,
                             [](const Boolean& value) { return value.value(); });
}

MemberRead readMember(const Object& object, const char* name, double& out, std::string& error) {
    return readKind<Number>(object, name, out, "not a number", error,
                            [](const Number& value) { return value.value(); });
}

MemberRead readMember(const Object& object, const char* name, Object& out, std::string& error) {
    // The lambda returns by value, so the nested object, with all its members, is copied into out.
    return readKind<Object>(object, name, out, "not an object", error,
                            [](const Object& value) { return value; });
}

MemberRead readMember(const Object& object, const char* name, Array& out, std::string& error) {
    return readKind<Array>(object, name, out, "not an array", error,
                           [](const Array& value) { return value; });
}

} // namespace json
