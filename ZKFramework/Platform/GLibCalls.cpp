/*
 * Loads GIO once, on the first call to get or loadError, and fills every GLibCalls member by its
 * function's name; the result, complete or not, is kept for the life of the process.
 */
#include <ZKFramework/Platform/GLibCalls.h>

#include <ZKFramework/Platform/SharedLibrary.h>

namespace ZK::Platform {

namespace {

struct LoadedCalls {
    GLibCalls calls;
    bool complete = false;
    std::string error;
};

const LoadedCalls& loaded() {
    static const LoadedCalls result = [] {
        LoadedCalls found;
        // GIO's library brings GObject and GLib, whose symbols the lookups
        // find through it.
        static SharedLibrary library("libgio-2.0.so.0");
        found.complete = library.isLoaded();
#define ZK_GLIB_LOOKUP(member, function)                                                                     \
    found.complete = library.find(#function, found.calls.member) && found.complete;
        ZK_GLIB_CALLS(ZK_GLIB_LOOKUP)
#undef ZK_GLIB_LOOKUP
        if (!found.complete)
            found.error = "the desktop libraries (GIO) could not be loaded: " + library.error();
        return found;
    }();
    return result;
}

} // namespace

const GLibCalls* GLibCalls::get() {
    const LoadedCalls& calls = loaded();
    // A partial load gives null, never a table with some members unset.
    return calls.complete ? &calls.calls : nullptr;
}

const std::string& GLibCalls::loadError() {
    return loaded().error;
}

} // namespace ZK::Platform
