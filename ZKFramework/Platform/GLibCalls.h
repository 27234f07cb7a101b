#pragma once

#include <gio/gio.h>

#include <string>

namespace ZK::Platform {

// The GLib, GObject and GIO functions the platform units call, in one list:
// X(member, function).
#define ZK_GLIB_CALLS(X)                                                                                     \
    X(free, g_free)                                                                                          \
    X(errorFree, g_error_free)                                                                               \
    X(objectUnref, g_object_unref)                                                                           \
    X(getUserDataDir, g_get_user_data_dir)                                                                   \
    X(getUserSpecialDir, g_get_user_special_dir)                                                             \
    X(fileNewForPath, g_file_new_for_path)                                                                   \
    X(fileGetUri, g_file_get_uri)                                                                            \
    X(fileGetPath, g_file_get_path)                                                                          \
    X(fileGetParent, g_file_get_parent)                                                                      \
    X(fileTrash, g_file_trash)                                                                               \
    X(appInfoLaunchDefaultForUri, g_app_info_launch_default_for_uri)                                         \
    X(busGetSync, g_bus_get_sync)                                                                            \
    X(dbusAddressGetForBusSync, g_dbus_address_get_for_bus_sync)                                             \
    X(dbusConnectionNewForAddressSync, g_dbus_connection_new_for_address_sync)                               \
    X(dbusConnectionCloseSync, g_dbus_connection_close_sync)                                                 \
    X(dbusConnectionCallSync, g_dbus_connection_call_sync)                                                   \
    X(dbusErrorIsRemoteError, g_dbus_error_is_remote_error)                                                  \
    X(dbusErrorGetRemoteError, g_dbus_error_get_remote_error)                                                \
    X(dbusErrorStripRemoteError, g_dbus_error_strip_remote_error)                                            \
    X(variantNew, g_variant_new)                                                                             \
    X(variantNewBoolean, g_variant_new_boolean)                                                              \
    X(variantUnref, g_variant_unref)                                                                         \
    X(variantLookup, g_variant_lookup)                                                                       \
    X(variantLookupValue, g_variant_lookup_value)                                                            \
    X(variantGetChildValue, g_variant_get_child_value)                                                       \
    X(variantGetBytestring, g_variant_get_bytestring)                                                        \
    X(variantIterInit, g_variant_iter_init)                                                                  \
    X(variantIterNext, g_variant_iter_next)                                                                  \
    X(variantIterNextValue, g_variant_iter_next_value)                                                       \
    X(variantIterFree, g_variant_iter_free)                                                                  \
    X(variantBuilderInit, g_variant_builder_init)                                                            \
    X(variantBuilderAdd, g_variant_builder_add)                                                              \
    X(utf8CollateKeyForFilename, g_utf8_collate_key_for_filename)                                            \
    X(utf8Casefold, g_utf8_casefold)                                                                         \
    X(utf8Normalize, g_utf8_normalize)                                                                       \
    X(utf8ToUcs4Fast, g_utf8_to_ucs4_fast)                                                                   \
    X(ucs4ToUtf8, g_ucs4_to_utf8)                                                                            \
    X(unicharIsmark, g_unichar_ismark)                                                                       \
    X(contentTypeGuess, g_content_type_guess)                                                                \
    X(contentTypeGetDescription, g_content_type_get_description)                                             \
    X(contentTypeGetMimeType, g_content_type_get_mime_type)                                                  \
    X(filenameToUri, g_filename_to_uri)                                                                      \
    X(computeChecksumForString, g_compute_checksum_for_string)

// The desktop libraries cost a process a few megabytes once mapped, and only
// desktop actions, special folders, the trash, the disk service, the
// order, matching and types of file names and a download's content type
// use them,
// so they are loaded when one of those is first asked for. An idle server
// maps none of them.
struct GLibCalls {
#define ZK_GLIB_MEMBER(member, function) decltype(&::function) member = nullptr;
    ZK_GLIB_CALLS(ZK_GLIB_MEMBER)
#undef ZK_GLIB_MEMBER

    // The calls, the libraries loaded on the first use; null when they
    // cannot be loaded (loadError() says why).
    static const GLibCalls* get();
    static const std::string& loadError();
};

// The loaded calls, for code that has checked GLibCalls::get() (or holds an
// object that only they can have made).
inline const GLibCalls& glib() {
    return *GLibCalls::get();
}

// GVariantType of a type string, as G_VARIANT_TYPE gives it without the
// library's check (which would be one more call into it).
inline const GVariantType* variantType(const char* typeString) {
    return reinterpret_cast<const GVariantType*>(typeString);
}

} // namespace ZK::Platform
