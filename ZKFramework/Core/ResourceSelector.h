#pragma once

#include <ZKFramework/Core/ResourceVisitor.h>
#include <ZKFramework/RefPtr.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZK {

class ServerRequest;

// How a handler reads a path segment: an id, a "+"-separated id list, a UUID,
// or nothing (ServerRequest::getSelector picks the kind).
class ResourceSelector {
public:
    virtual ~ResourceSelector() = default;
    // Calls the visitor's operation for this kind and returns its result.
    virtual void* select(ResourceVisitor& visitor, void* argument) = 0;

    // The request the selector was made for (not owned).
    ServerRequest* getRequest() const { return _request; }

private:
    friend class ServerRequest;
    ServerRequest* _request = nullptr;
};

// Selects a child by its UUID.
class ResourceByUUIDSelector : public ResourceSelector {
public:
    // Selects the child with that UUID.
    explicit ResourceByUUIDSelector(const std::string& uuid) : _uuid(uuid) {}
    void* select(ResourceVisitor& visitor, void* argument) override {
        return visitor.selectByUUID(this, argument);
    }
    // The UUID selected.
    const std::string& getUUID() const { return _uuid; }

private:
    std::string _uuid;
};

// Selects the children with the listed ids.
class ResourceByIdSelectorList : public ResourceSelector {
public:
    // Selects the children with these ids.
    explicit ResourceByIdSelectorList(const RefPtr<std::vector<std::int64_t>>& ids) : _ids(ids) {}
    void* select(ResourceVisitor& visitor, void* argument) override {
        return visitor.selectByIdList(this, argument);
    }
    // The ids selected.
    const RefPtr<std::vector<std::int64_t>>& getIds() const { return _ids; }

private:
    RefPtr<std::vector<std::int64_t>> _ids;
};

// Selects a child by its id.
class ResourceByIdSelector : public ResourceSelector {
public:
    // Selects the child with that id.
    explicit ResourceByIdSelector(std::int64_t id) : _id(id) {}
    void* select(ResourceVisitor& visitor, void* argument) override {
        return visitor.selectById(this, argument);
    }
    // The id selected.
    std::int64_t getId() const { return _id; }

private:
    std::int64_t _id;
};

// Selects a handler's default child.
class ResourceByDefaultSelector : public ResourceSelector {
public:
    void* select(ResourceVisitor& visitor, void* argument) override {
        return visitor.selectDefault(this, argument);
    }
};

} // namespace ZK
