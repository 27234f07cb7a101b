/*
 * Routes a request down a tree of handlers. handle consumes one path segment per level through
 * routeToChild, and it dispatches on the method code only at the node where the path runs out.
 * Each node keeps its children in a name-keyed map guarded by its own mutex, which addHandler,
 * removeHandler and routing all take.
 */
#include <ZKFramework/Core/ServerResourceHandlerBase.h>

#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/ServerRequest.h>

namespace ZK {

std::uint16_t ServerResourceHandlerBase::handle(const RefPtr<ServerRequest>& request) {
    // An empty request pointer gets 501, like an unknown route, before anything dereferences it.
    if (!request.isValid())
        return 501;
    // The method is ignored while segments remain. For example, GET "a/b" at the root goes to
    // child "a", then to its child "b", whose handleGet answers.
    if (!request->isPathExhausted())
        return routeToChild(request);
    switch (request->getMethodCode()) {
    case MethodCodes::Get:
        return handleGet(request);
    case MethodCodes::Put:
        return handlePut(request);
    case MethodCodes::Post:
        return handlePost(request);
    case MethodCodes::Delete:
        return handleDelete(request);
    default:
        return 501;
    }
}

void ServerResourceHandlerBase::addHandler(const RefPtr<ServerResourceHandlerBase>& child) {
    Mutex::ScopedLock lock(_handlersLock);
    // An empty child pointer is ignored and the map is left untouched.
    if (child.isValid())
        _children[child->getName()] = child;
}

void ServerResourceHandlerBase::removeHandler(const std::string& name) {
    Mutex::ScopedLock lock(_handlersLock);
    _children.erase(name);
}

std::uint16_t ServerResourceHandlerBase::routeToChild(const RefPtr<ServerRequest>& request) {
    Mutex::ScopedLock lock(_handlersLock);
    std::string segment;
    // A path with no further segment ends routing with 501.
    if (!request->nextSegment(segment))
        return 501;
    auto found = _children.find(segment);
    if (found == _children.end())
        return 501;
    // A copy keeps the child alive should it remove itself while it works.
    RefPtr<ServerResourceHandlerBase> child = found->second;
    return child->handle(request);
}

} // namespace ZK
