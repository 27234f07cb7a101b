#pragma once

#include <ZKFramework/Core/ServerResourceHandlerBase.h>

#include <functional>
#include <string>

namespace ZK {

// A named handler whose methods are callables that its owner assigns; an
// unset callable answers 501.
class BasicServerHandlerPart : public ServerResourceHandlerBase {
public:
    // What answers one method: returns 0 when it answered (or a job will), else a status.
    using Callback = std::function<std::uint16_t(const RefPtr<ServerRequest>&)>;

    // A handler reached under name.
    explicit BasicServerHandlerPart(const std::string& name) : _name(name) {}

    // Calls _onGet.
    std::uint16_t handleGet(const RefPtr<ServerRequest>& request) override { return call(_onGet, request); }
    // Calls _onDelete.
    std::uint16_t handleDelete(const RefPtr<ServerRequest>& request) override {
        return call(_onDelete, request);
    }
    // Calls _onPost.
    std::uint16_t handlePost(const RefPtr<ServerRequest>& request) override { return call(_onPost, request); }
    // Calls _onPut.
    std::uint16_t handlePut(const RefPtr<ServerRequest>& request) override { return call(_onPut, request); }
    // The name given at construction.
    const char* getName() override { return _name.c_str(); }

    // Answers GET.
    Callback _onGet;
    // Answers DELETE.
    Callback _onDelete;
    // Answers POST.
    Callback _onPost;
    // Answers PUT.
    Callback _onPut;

private:
    static std::uint16_t call(const Callback& callback, const RefPtr<ServerRequest>& request) {
        return callback ? callback(request) : 501;
    }

    std::string _name;
};

} // namespace ZK
