/*
 * Acts as the session bus's org.freedesktop.FileManager1 service, so a test can see which items a
 * caller asks it to show. The constructor starts a thread with its own GLib main context; that
 * thread requests the bus name and registers a ShowItems handler. The constructor then waits up to
 * 20 seconds for the name to be acquired or lost. The bus callbacks run on that thread and hand
 * results back under _lock: nameSettled sets the flag that ready() reads, and record appends URIs
 * for shownItems(). The destructor quits the loop from inside its own context, joins the thread,
 * and releases the loop and the context.
 */
#include "FakeFileManager.h"

#include <gio/gio.h>

#include <chrono>

namespace ZK::Test {
namespace {

const char* const kInterface = "<node><interface name='org.freedesktop.FileManager1'>"
                               "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
                               "<arg type='s' name='startupId' direction='in'/></method>"
                               "</interface></node>";

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer manager) {
    // Only ShowItems is answered; any other method gets UnknownMethod.
    if (g_strcmp0(method, "ShowItems") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no %s",
                                              method);
        return;
    }
    GVariantIter* items = nullptr;
    const gchar* startupId = nullptr;
    // "as" yields an iterator that must be freed, while "&s" borrows the startup id without
    // copying it.
    g_variant_get(parameters, "(as&s)", &items, &startupId);
    std::vector<std::string> uris;
    const gchar* uri = nullptr;
    // The borrowed strings are copied into std::string before the iterator is freed.
    while (g_variant_iter_loop(items, "&s", &uri))
        uris.push_back(uri);
    g_variant_iter_free(items);
    static_cast<FakeFileManager*>(manager)->record(std::move(uris));
    // A null value gives an empty reply, matching a method that has no output arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Only method calls are handled; there are no property getters or setters.
const GDBusInterfaceVTable kVTable = {onMethodCall, nullptr, nullptr, {}};

void onBusAcquired(GDBusConnection* connection, const gchar*, gpointer manager) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", node->interfaces[0],
                                      &kVTable, manager, nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

void onNameAcquired(GDBusConnection*, const gchar*, gpointer manager) {
    static_cast<FakeFileManager*>(manager)->nameSettled(true);
}

void onNameLost(GDBusConnection*, const gchar*, gpointer manager) {
    static_cast<FakeFileManager*>(manager)->nameSettled(false);
}

} // namespace

FakeFileManager::FakeFileManager()
    : _context(g_main_context_new()), _loop(g_main_loop_new(_context, FALSE)), _thread([this] { run(); }) {
    std::unique_lock<std::mutex> lock(_lock);
    // If the wait times out, _owned stays false and ready() reports that.
    _settled.wait_for(lock, std::chrono::seconds(20), [this] { return _answered; });
}

FakeFileManager::~FakeFileManager() {
    // The quit is queued on the loop's own context, so it runs on the service thread.
    g_main_context_invoke(
        _context,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        _loop);
    _thread.join();
    g_main_loop_unref(_loop);
    g_main_context_unref(_context);
}

void FakeFileManager::run() {
    // Made thread-default before g_bus_own_name, so that the bus callbacks are dispatched on this
    // thread's loop.
    g_main_context_push_thread_default(_context);
    const guint owner =
        g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                       onBusAcquired, onNameAcquired, onNameLost, this, nullptr);
    g_main_loop_run(_loop);
    // The name is given up only after the loop has stopped.
    g_bus_unown_name(owner);
    g_main_context_pop_thread_default(_context);
}

void FakeFileManager::nameSettled(bool owned) {
    std::lock_guard<std::mutex> lock(_lock);
    _answered = true;
    _owned = owned;
    _settled.notify_all();
}

void FakeFileManager::record(std::vector<std::string> uris) {
    std::lock_guard<std::mutex> lock(_lock);
    _shown.insert(_shown.end(), uris.begin(), uris.end());
}

bool FakeFileManager::ready() {
    std::lock_guard<std::mutex> lock(_lock);
    return _owned;
}

std::vector<std::string> FakeFileManager::shownItems() {
    std::lock_guard<std::mutex> lock(_lock);
    return _shown;
}

} // namespace ZK::Test
