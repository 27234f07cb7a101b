/*
 * Wraps dlopen and dlsym, keeping the loader's last message as a string.
 */
#include <ZKFramework/Platform/SharedLibrary.h>

#include <dlfcn.h>

namespace ZK::Platform {

namespace {

std::string lastLoaderError() {
    const char* text = ::dlerror();
    return text == nullptr ? std::string("unknown loader error") : std::string(text);
}

} // namespace

SharedLibrary::SharedLibrary(const char* fileName) : _handle(::dlopen(fileName, RTLD_NOW | RTLD_LOCAL)) {
    if (_handle == nullptr)
        _error = lastLoaderError();
}

void* SharedLibrary::symbol(const char* name) {
    if (_handle == nullptr)
        return nullptr;
    ::dlerror();
    void* address = ::dlsym(_handle, name);
    if (address == nullptr)
        _error = lastLoaderError();
    return address;
}

} // namespace ZK::Platform
