#pragma once

namespace ZK {

class ResourceByUUIDSelector;
class ResourceByIdSelectorList;
class ResourceByIdSelector;
class ResourceByDefaultSelector;

// What a handler implements to act on the selector of a path segment. The
// argument and the result are the handler's own, passed through unchanged.
class ResourceVisitor {
public:
    virtual ~ResourceVisitor() = default;
    // Selects by UUID.
    virtual void* selectByUUID(ResourceByUUIDSelector* selector, void* argument) = 0;
    // Selects by a list of ids.
    virtual void* selectByIdList(ResourceByIdSelectorList* selector, void* argument) = 0;
    // Selects by one id.
    virtual void* selectById(ResourceByIdSelector* selector, void* argument) = 0;
    // Selects the default resource.
    virtual void* selectDefault(ResourceByDefaultSelector* selector, void* argument) = 0;
};

} // namespace ZK
