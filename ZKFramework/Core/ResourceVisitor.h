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
    virtual void* selectByUUID(ResourceByUUIDSelector* selector, void* argument) = 0;
    virtual void* selectByIdList(ResourceByIdSelectorList* selector, void* argument) = 0;
    virtual void* selectById(ResourceByIdSelector* selector, void* argument) = 0;
    virtual void* selectDefault(ResourceByDefaultSelector* selector, void* argument) = 0;
};

} // namespace ZK
