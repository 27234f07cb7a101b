#include "Platform/Desktop.h"

#include "Platform/GLibHandles.h"

namespace ZK::Platform {
namespace {

// How long a file manager may take to answer ShowItems (it may first have to
// be started by the bus).
constexpr int kShowItemsTimeoutMs = 5000;

// Runs a GIO call that reports failure through a GError, and drops the error.
template <typename Call> bool succeeds(Call call) {
    GError* error = nullptr;
    const bool ok = call(&error);
    if (error)
        g_error_free(error);
    return ok && !error;
}

GText uriOf(const std::string& path) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    return GText(g_file_get_uri(file.get()));
}

bool showItem(const std::string& path) {
    GDBusConnection* bus = nullptr;
    if (!succeeds([&](GError** error) { return (bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error)); }))
        return false;
    GObjectPtr<GDBusConnection> connection(bus);
    GText uri = uriOf(path);
    const gchar* uris[] = {uri.get(), nullptr};
    return succeeds([&](GError** error) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, error);
        if (reply)
            g_variant_unref(reply);
        return reply != nullptr;
    });
}

} // namespace

bool moveToTrash(const std::string& path) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    return succeeds([&](GError** error) { return g_file_trash(file.get(), nullptr, error); });
}

bool openWithDefaultApplication(const std::string& path) {
    GText uri = uriOf(path);
    return succeeds(
        [&](GError** error) { return g_app_info_launch_default_for_uri(uri.get(), nullptr, error); });
}

bool revealInFileManager(const std::string& path) {
    if (showItem(path))
        return true;
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GObjectPtr<GFile> parent(g_file_get_parent(file.get()));
    if (!parent)
        return false;
    GText folder(g_file_get_path(parent.get()));
    return folder && openWithDefaultApplication(folder.get());
}

} // namespace ZK::Platform
