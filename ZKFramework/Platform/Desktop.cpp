/*
 * Implements the desktop file actions with GIO calls reached through glib(); each public action
 * first checks that GLibCalls could be loaded. Every GIO call that reports through a GError goes
 * through succeeds, which frees the error and turns it into a boolean and, for trashing, a reason.
 * Revealing tries the file manager's ShowItems method on the session bus and, when that fails,
 * opens the item's parent folder with the default application.
 */
#include <ZKFramework/Platform/Desktop.h>

#include <ZKFramework/Platform/GLibHandles.h>

namespace ZK::Platform {
namespace {

// How long a file manager may take to answer ShowItems (it may first have to
// be started by the bus).
constexpr int kShowItemsTimeoutMs = 5000;

// Runs a GIO call that reports failure through a GError, and drops the
// error; its message goes to reason when one is given.
template <typename Call> bool succeeds(Call call, std::string* reason = nullptr) {
    GError* error = nullptr;
    const bool ok = call(&error);
    if (error) {
        if (reason && error->message)
            *reason = error->message;
        glib().errorFree(error);
    }
    // A call may return a result and still set an error; requiring both here makes that case a
    // failure.
    return ok && !error;
}

GText uriOf(const std::string& path) {
    GObjectPtr<GFile> file(glib().fileNewForPath(path.c_str()));
    return GText(glib().fileGetUri(file.get()));
}

bool showItem(const std::string& path) {
    GDBusConnection* bus = nullptr;
    // The lambda returns the connection pointer, so a null connection counts as a failure even
    // when no error was set.
    if (!succeeds(
            [&](GError** error) { return (bus = glib().busGetSync(G_BUS_TYPE_SESSION, nullptr, error)); }))
        return false;
    GObjectPtr<GDBusConnection> connection(bus);
    GText uri = uriOf(path);
    const gchar* uris[] = {uri.get(), nullptr};
    return succeeds([&](GError** error) {
        // ShowItems takes the list of URIs and a startup id, left empty here; its reply carries
        // nothing used, so it is only released.
        GVariant* reply = glib().dbusConnectionCallSync(
            connection.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", glib().variantNew("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, error);
        if (reply)
            glib().variantUnref(reply);
        return reply != nullptr;
    });
}

} // namespace

bool moveToTrash(const std::string& path) {
    // The overload without a reason just discards the text the other one fills.
    std::string reason;
    return moveToTrash(path, reason);
}

bool moveToTrash(const std::string& path, std::string& reason) {
    if (GLibCalls::get() == nullptr) {
        reason = GLibCalls::loadError();
        return false;
    }
    GObjectPtr<GFile> file(glib().fileNewForPath(path.c_str()));
    return succeeds([&](GError** error) { return glib().fileTrash(file.get(), nullptr, error); }, &reason);
}

bool openWithDefaultApplication(const std::string& path) {
    if (GLibCalls::get() == nullptr)
        return false;
    GText uri = uriOf(path);
    return succeeds(
        [&](GError** error) { return glib().appInfoLaunchDefaultForUri(uri.get(), nullptr, error); });
}

bool revealInFileManager(const std::string& path) {
    if (GLibCalls::get() == nullptr)
        return false;
    if (showItem(path))
        return true;
    GObjectPtr<GFile> file(glib().fileNewForPath(path.c_str()));
    GObjectPtr<GFile> parent(glib().fileGetParent(file.get()));
    // A path with no parent, such as the root, leaves no folder to fall back on.
    if (!parent)
        return false;
    GText folder(glib().fileGetPath(parent.get()));
    return folder && openWithDefaultApplication(folder.get());
}

} // namespace ZK::Platform
