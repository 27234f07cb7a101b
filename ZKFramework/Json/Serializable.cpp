/*
 * Supplies the record defaults: toJsonObject declines, so writeJsonText writes nothing and returns
 * false unless an override fills the object, and clone asserts in debug builds and returns null.
 * SerializableJsonObject copies itself out whole, and _JSON_BUILDER sets members through chained
 * calls.
 */
#include <ZKFramework/Json/Serializable.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/Json/Writer.h>

bool Serializable::toJsonObject(json::Object&) const {
    return false;
}

bool Serializable::writeJsonText(std::ostream& out) const {
    json::Object object;
    if (!toJsonObject(object))
        return false;
    json::Writer::Write(object, out);
    return true;
}

Serializable* Serializable::clone() const {
    ZK_ASSERT(!"clone of a record type that cannot be copied");
    return nullptr;
}

bool SerializableJsonObject::toJsonObject(json::Object& object) const {
    object = *this;
    return true;
}

// Values whose magnitude is beyond 2^53 may be rounded in the conversion to double.
_JSON_BUILDER& _JSON_BUILDER::operator()(const std::string& name, std::int64_t value) {
    (*this)[name] = json::Number(static_cast<double>(value));
    return *this;
}

_JSON_BUILDER& _JSON_BUILDER::operator()(const std::string& name, const std::string& value) {
    (*this)[name] = json::String(value);
    return *this;
}
