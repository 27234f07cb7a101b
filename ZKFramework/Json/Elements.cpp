/*
 * Implements the JSON containers: Object keeps members in insertion order and, above eight
 * members, an open-addressing table of positions that position() probes for every lookup and
 * insert. Appends index the new member in place, or rebuild the table before it passes half full;
 * erase rebuilds it because later positions shift. Array forwards to its vector. Assignments copy
 * or detach the source before releasing their own storage.
 */
#include <ZKFramework/Json/Elements.h>

#include <algorithm>
#include <functional>

namespace json {

namespace {

// Below this many members a linear scan beats hashing the name.
constexpr std::size_t kIndexThreshold = 8;

// Equal names always hash alike; callers mask the hash to the table's power-of-two size.
std::size_t hashName(std::string_view name) {
    return std::hash<std::string_view>()(name);
}

} // namespace

Object& Object::operator=(const Object& other) {
    Object copy(other);
    *this = std::move(copy);
    return *this;
}

// Both parts go into locals first, so other is already emptied before the old members, which may
// contain it, are destroyed.
Object& Object::operator=(Object&& other) noexcept {
    Members members = std::move(other._members);
    std::vector<std::uint32_t> index = std::move(other._index);
    _members = std::move(members);
    _index = std::move(index);
    return *this;
}

Object::iterator Object::find(std::string_view name) {
    std::size_t found = position(name);
    return found == npos ? end() : begin() + found;
}

Object::const_iterator Object::find(std::string_view name) const {
    std::size_t found = position(name);
    return found == npos ? end() : begin() + found;
}

Object::iterator Object::insert(Member member) {
    if (position(member.name) != npos)
        throw Exception("Object member already exists: " + member.name);
    _members.push_back(std::move(member));
    indexLast();
    return end() - 1;
}

std::pair<Object::iterator, bool> Object::try_emplace(std::string name) {
    std::size_t found = position(name);
    if (found != npos)
        return {begin() + found, false};
    _members.emplace_back(std::move(name));
    indexLast();
    return {end() - 1, true};
}

// Every member after the erased one moves down one place, so stored positions go stale and the
// index is rebuilt whole; at eight members or fewer it is dropped.
Object::iterator Object::erase(iterator position) {
    std::size_t at = position - begin();
    _members.erase(position);
    rebuildIndex();
    return begin() + at;
}

void Object::clear() {
    _members.clear();
    _index.clear();
}

UnknownElement& Object::operator[](std::string_view name) {
    std::size_t found = position(name);
    if (found != npos)
        return _members[found].element;
    _members.emplace_back(std::string(name));
    indexLast();
    return _members.back().element;
}

const UnknownElement& Object::operator[](std::string_view name) const {
    std::size_t found = position(name);
    if (found == npos)
        throw Exception("Object member not found: " + std::string(name));
    return _members[found].element;
}

bool Object::operator==(const Object& other) const {
    return _members == other._members;
}

// Probing starts at the name's hash slot and steps forward, wrapping through the mask, until it
// meets the name or a free slot. A free slot ends the search because each position was stored in
// the first free slot from its hash onward.
std::size_t Object::position(std::string_view name) const {
    if (_index.empty()) {
        for (std::size_t i = 0; i < _members.size(); ++i) {
            if (_members[i].name == name)
                return i;
        }
        return npos;
    }
    std::size_t mask = _index.size() - 1;
    for (std::size_t slot = hashName(name) & mask; _index[slot] != 0; slot = (slot + 1) & mask) {
        const Member& member = _members[_index[slot] - 1];
        if (member.name == name)
            return _index[slot] - 1;
    }
    return npos;
}

// For example, the ninth member (9 > 8, 18 > 0) builds a 64-slot table. The next rebuild comes at
// the 33rd member, when 66 > 64, giving 256 slots.
void Object::indexLast() {
    // Keep the table at most half full, so probe runs stay short.
    if (_members.size() > kIndexThreshold && _members.size() * 2 > _index.size())
        rebuildIndex();
    else if (!_index.empty())
        indexPosition(_members.size() - 1);
}

// Stores position + 1, so that 0 can mark a free slot; indexLast keeps the table at most half
// full, so the probe always finds one.
void Object::indexPosition(std::size_t position) {
    std::size_t mask = _index.size() - 1;
    std::size_t slot = hashName(_members[position].name) & mask;
    while (_index[slot] != 0)
        slot = (slot + 1) & mask;
    _index[slot] = static_cast<std::uint32_t>(position + 1);
}

// Slots double from 16 until they reach four times the member count: 20 members give 128 slots.
void Object::rebuildIndex() {
    _index.clear();
    if (_members.size() <= kIndexThreshold)
        return;
    std::size_t slots = 16;
    while (slots < _members.size() * 4)
        slots *= 2;
    _index.assign(slots, 0);
    for (std::size_t i = 0; i < _members.size(); ++i)
        indexPosition(i);
}

Array& Array::operator=(const Array& other) {
    Array copy(other);
    *this = std::move(copy);
    return *this;
}

Array& Array::operator=(Array&& other) noexcept {
    Elements elements = std::move(other._elements);
    _elements = std::move(elements);
    return *this;
}

Array::iterator Array::insert(const_iterator position, UnknownElement element) {
    return _elements.insert(position, std::move(element));
}

Array::iterator Array::erase(const_iterator position) {
    return _elements.erase(position);
}

void Array::push_back(UnknownElement element) {
    _elements.push_back(std::move(element));
}

void Array::resize(std::size_t size) {
    _elements.resize(size);
}

void Array::reserve(std::size_t size) {
    _elements.reserve(size);
}

void Array::clear() {
    _elements.clear();
}

// Writing past the end fills the gap with null elements: index 5 on an empty array leaves six.
UnknownElement& Array::operator[](std::size_t index) {
    if (index >= _elements.size())
        _elements.resize(index + 1);
    return _elements[index];
}

const UnknownElement& Array::operator[](std::size_t index) const {
    if (index >= _elements.size())
        throw Exception("Array index out of range");
    return _elements[index];
}

bool Array::operator==(const Array& other) const {
    return _elements == other._elements;
}

UnknownElement& UnknownElement::operator=(const UnknownElement& other) {
    UnknownElement copy(other);
    *this = std::move(copy);
    return *this;
}

UnknownElement& UnknownElement::operator=(UnknownElement&& other) noexcept {
    // Moving out first keeps a move from one of our own parts safe.
    auto value = std::move(other._value);
    _value = std::move(value);
    return *this;
}

} // namespace json
