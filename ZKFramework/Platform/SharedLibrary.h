#pragma once

#include <string>

namespace ZK::Platform {

// A shared library loaded when first needed rather than at program start, so
// a process that never uses it never pays for mapping and relocating it and
// the libraries it pulls in. Once loaded it stays for the life of the
// process: threads may still call into it while the process ends.
class SharedLibrary {
public:
    // Loads the library by its file name (for example "libcurl.so.4"), with
    // every symbol bound at once; failure is kept in error().
    explicit SharedLibrary(const char* fileName);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isLoaded() const { return _handle != nullptr; }
    // Why loading or the last lookup failed; empty when nothing failed.
    const std::string& error() const { return _error; }
    // The address of the named function or object, or null (with error()).
    void* symbol(const char* name);
    // Points function at the named function; false (function null) when the
    // library has none of that name.
    template <typename Function> bool find(const char* name, Function*& function) {
        function = reinterpret_cast<Function*>(symbol(name));
        return function != nullptr;
    }

private:
    void* _handle;
    std::string _error;
};

} // namespace ZK::Platform
