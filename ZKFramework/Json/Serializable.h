#pragma once

// Records that travel as JSON text. These classes live outside namespace ZK.

#include <ZKFramework/Json/Elements.h>

#include <cstdint>
#include <ostream>
#include <string>

class Serializable {
public:
    virtual ~Serializable() = default;
    // Fills the object with the record's members and returns true, or returns
    // false (leaving the object alone) when the record has nothing to write.
    virtual bool toJsonObject(json::Object& object) const;
    // Writes the record's JSON text (and flushes); false, writing nothing,
    // when toJsonObject declines.
    virtual bool writeJsonText(std::ostream& out) const;
    // A new copy owned by the caller. Records that can be copied override it;
    // on others it is a programming error (debug assertion) and gives null.
    virtual Serializable* clone() const;
};

// A record that simply is a JSON object.
class SerializableJsonObject : public Serializable, public json::Object {
public:
    // Replaces the object's content by all of this record's members.
    bool toJsonObject(json::Object& object) const override;
};

// Builds a record of numeric and text members in one expression:
//   _JSON_BUILDER()("websocketId", 1000)("run", "3f0c...")
class _JSON_BUILDER : public SerializableJsonObject {
public:
    // Sets the member to the value as a number of precision 20, appended when
    // new, replaced in place when present.
    _JSON_BUILDER& operator()(const std::string& name, std::int64_t value);
    // The same with a string value.
    _JSON_BUILDER& operator()(const std::string& name, const std::string& value);
};
