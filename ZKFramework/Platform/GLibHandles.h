/*
 * Deleters that release GLib objects through glib(), so these handles belong only to code that has
 * checked GLibCalls::get(); each alias frees its pointer with the matching call when it goes out
 * of scope.
 */
#pragma once

// Owning handles for the GLib objects the platform units hold.

#include <ZKFramework/Platform/GLibCalls.h>

#include <memory>

namespace ZK::Platform {

struct ObjectUnref {
    void operator()(gpointer object) const { glib().objectUnref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct FreeText {
    void operator()(gchar* text) const { glib().free(text); }
};
using GText = std::unique_ptr<gchar, FreeText>;

struct VariantUnref {
    void operator()(GVariant* value) const { glib().variantUnref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
    void operator()(GError* error) const { glib().errorFree(error); }
};
using GErrorPtr = std::unique_ptr<GError, ErrorFree>;

} // namespace ZK::Platform
