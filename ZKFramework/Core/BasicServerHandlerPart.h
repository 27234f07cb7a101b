#pragma once

#include "Core/ServerResourceHandlerBase.h"

#include <functional>
#include <string>

namespace ZK {

// A named handler whose methods are callables that its owner assigns; an
// unset callable answers 501.
class BasicServerHandlerPart : public ServerResourceHandlerBase {
public:
    using Callback = std::function<std::uint16_t(const RefPtr<ServerRequest>&)>;

    explicit BasicServerHandlerPart(const std::string& name) : _name(name) {}

    std::uint16_t handleGet(const RefPtr<ServerRequest>& request) override { return call(_onGet, request); }
    std::uint16_t handleDelete(const RefPtr<ServerRequest>& request) override {
        return call(_onDelete, request);
    }
    std::uint16_t handlePost(const RefPtr<ServerRequest>& request) override { return call(_onPost, request); }
    std::uint16_t handlePut(const RefPtr<ServerRequest>& request) override { return call(_onPut, request); }
    const char* getName() override { return _name.c_str(); }

    Callback _onGet;
    Callback _onDelete;
    Callback _onPost;
    Callback _onPut;

private:
    static std::uint16_t call(const Callback& callback, const RefPtr<ServerRequest>& request) {
        return callback ? callback(request) : 501;
    }

    std::string _name;
};

} // namespace ZK
