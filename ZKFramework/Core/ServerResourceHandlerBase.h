#pragma once

#include <ZKFramework/Mutex.h>
#include <ZKFramework/RefPtr.h>

#include <cstdint>
#include <map>
#include <string>

namespace ZK {

class ServerRequest;

// A node of the resource tree. Routing consumes the request's path one
// segment at a time; the node where the path runs out answers by method.
//
// Status: 0 means the handler (or a job it started) answers through the
// request's writer; 501 means no child or no method at this point of the
// tree; anything else is an HTTP status for the root to answer with.
class ServerResourceHandlerBase {
public:
    ServerResourceHandlerBase() = default;
    virtual ~ServerResourceHandlerBase() = default;
    ServerResourceHandlerBase(const ServerResourceHandlerBase&) = delete;
    ServerResourceHandlerBase& operator=(const ServerResourceHandlerBase&) = delete;

    // Routes to a child while the path goes on, else dispatches on the method.
    virtual std::uint16_t handle(const RefPtr<ServerRequest>& request);
    // Answers GET; 501 unless overridden.
    virtual std::uint16_t handleGet(const RefPtr<ServerRequest>& /*request*/) { return 501; }
    // Answers PUT; 501 unless overridden.
    virtual std::uint16_t handlePut(const RefPtr<ServerRequest>& /*request*/) { return 501; }
    // Answers POST; 501 unless overridden.
    virtual std::uint16_t handlePost(const RefPtr<ServerRequest>& /*request*/) { return 501; }
    // Answers DELETE; 501 unless overridden.
    virtual std::uint16_t handleDelete(const RefPtr<ServerRequest>& /*request*/) { return 501; }
    // The name that selects the handler in its parent.
    virtual const char* getName() = 0;

    // Stores child under its name, replacing any child of that name.
    void addHandler(const RefPtr<ServerResourceHandlerBase>& child);
    // Removes the child of that name.
    void removeHandler(const std::string& name);
    // Consumes the next segment and lets the child of that name handle the
    // request, holding this node's lock meanwhile, so requests through one
    // node are handled one at a time. 501 when there is no such child.
    std::uint16_t routeToChild(const RefPtr<ServerRequest>& request);

private:
    Mutex _handlersLock;
    std::map<std::string, RefPtr<ServerResourceHandlerBase>> _children;
};

} // namespace ZK
