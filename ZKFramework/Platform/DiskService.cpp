/*
 * Unmounts the file system at a mount point through the UDisks2 service on the system bus, then
 * powers off or ejects its drive. A private DiskServiceConnection opens the bus, reads every
 * managed object into ServiceObjects and makes the method calls. ejectThroughDiskService finds the
 * block mounted at the path, unmounts it, retrying while the service reports it busy, and hands
 * its drive to releaseDrive. releaseDrive reads the objects again and acts only when no other file
 * system of that drive is still mounted. Every changing call rules out interactive authorisation.
 */
#include <ZKFramework/Platform/DiskService.h>

#include <ZKFramework/Platform/GLibHandles.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace ZK::Platform {

namespace {

const char* const kServiceName = "org.freedesktop.UDisks2";
const char* const kServiceRoot = "/org/freedesktop/UDisks2";
const char* const kBlockInterface = "org.freedesktop.UDisks2.Block";
const char* const kFilesystemInterface = "org.freedesktop.UDisks2.Filesystem";
const char* const kDriveInterface = "org.freedesktop.UDisks2.Drive";
// Only this remote error makes unmountWhenNotBusy wait and try again; any other error ends it at
// once.
const char* const kBusyError = "org.freedesktop.UDisks2.Error.DeviceBusy";
// A block device that belongs to no drive (a loop device) names this one.
const char* const kNoDrive = "/";

// Listing the objects is quick; unmounting writes out what is cached for the
// device, which may take a slow stick minutes.
constexpr int kQueryTimeoutMs = 10000;
constexpr int kChangeTimeoutMs = 300000;

// One object with the Block interface: its object path, the drive path from its Drive property
// (empty when absent) and the mount points from its Filesystem interface, empty when it has none.
struct ServiceBlock {
    std::string path;
    std::string drive;
    std::vector<std::string> mountPoints;
};

// Flags from the Drive interface; each stays false when the property is missing.
struct ServiceDrive {
    bool ejectable = false;
    bool removable = false;
    bool canPowerOff = false;
};

// The service's block devices and drives, as one GetManagedObjects showed
// them.
struct ServiceObjects {
    std::vector<ServiceBlock> blocks;
    std::map<std::string, ServiceDrive> drives;

    // Returns a pointer into blocks, valid only while this object lives and blocks is not changed.
    const ServiceBlock* blockMountedAt(const std::string& mountPoint) const {
        for (const ServiceBlock& block : blocks) {
            for (const std::string& point : block.mountPoints) {
                if (point == mountPoint)
                    return &block;
            }
        }
        return nullptr;
    }

    // True when a different block of the same drive, such as a second partition, is still mounted;
    // releaseDrive then leaves the drive alone.
    bool otherFileSystemMounted(const std::string& drive, const std::string& exceptBlock) const {
        for (const ServiceBlock& block : blocks) {
            if (block.drive == drive && block.path != exceptBlock && !block.mountPoints.empty())
                return true;
        }
        return false;
    }
};

// The service's own text, without the remote error name GDBus puts before it.
std::string reasonOf(GError* error) {
    if (error == nullptr)
        return "no answer";
    // Stripping rewrites the message in place, dropping the remote error name GDBus puts before
    // the service's text.
    glib().dbusErrorStripRemoteError(error);
    return error->message;
}

bool isRemoteError(GError* error, const char* name) {
    if (error == nullptr || !glib().dbusErrorIsRemoteError(error))
        return false;
    // The remote name comes back as a newly allocated string, which GText frees.
    GText remote(glib().dbusErrorGetRemoteError(error));
    return remote && std::strcmp(remote.get(), name) == 0;
}

bool booleanProperty(GVariant* properties, const char* name) {
    gboolean value = FALSE;
    // False both when the property is missing or not a boolean and when it holds FALSE.
    return glib().variantLookup(properties, name, "b", &value) && value;
}

std::vector<std::string> mountPointsOf(GVariant* properties) {
    std::vector<std::string> points;
    // Looking the value up with the byte-string-array type yields null when the property is absent
    // or has another type, leaving the list empty.
    GVariantPtr list(glib().variantLookupValue(properties, "MountPoints", G_VARIANT_TYPE_BYTESTRING_ARRAY));
    if (!list)
        return points;
    GVariantIter iterator;
    glib().variantIterInit(&iterator, list.get());
    // Each element is a new reference, released once its bytes are copied into a string.
    while (GVariant* point = glib().variantIterNextValue(&iterator)) {
        points.emplace_back(glib().variantGetBytestring(point));
        glib().variantUnref(point);
    }
    return points;
}

// Fills objects from GetManagedObjects' a{oa{sa{sv}}} answer.
void collectObjects(GVariant* managedObjects, ServiceObjects& objects) {
    GVariantIter objectIterator;
    glib().variantIterInit(&objectIterator, managedObjects);
    const gchar* path = nullptr;
    GVariantIter* interfaces = nullptr;
    // The &o and &s forms borrow strings from the answer; the interfaces iterator and each
    // properties value are new and are freed below.
    while (glib().variantIterNext(&objectIterator, "{&oa{sa{sv}}}", &path, &interfaces)) {
        ServiceBlock block;
        block.path = path;
        bool isBlock = false;
        const gchar* interface = nullptr;
        GVariant* properties = nullptr;
        while (glib().variantIterNext(interfaces, "{&s@a{sv}}", &interface, &properties)) {
            if (std::strcmp(interface, kBlockInterface) == 0) {
                isBlock = true;
                const gchar* drive = nullptr;
                if (glib().variantLookup(properties, "Drive", "&o", &drive))
                    block.drive = drive;
            } else if (std::strcmp(interface, kFilesystemInterface) == 0) {
                block.mountPoints = mountPointsOf(properties);
            } else if (std::strcmp(interface, kDriveInterface) == 0) {
                // Drives are keyed by their own object path, which is what a block's Drive
                // property names.
                ServiceDrive& drive = objects.drives[path];
                drive.ejectable = booleanProperty(properties, "Ejectable");
                drive.removable = booleanProperty(properties, "Removable");
                drive.canPowerOff = booleanProperty(properties, "CanPowerOff");
            }
            glib().variantUnref(properties);
        }
        glib().variantIterFree(interfaces);
        // Only objects with the Block interface are kept; a Filesystem interface on an object
        // without it is read and then dropped.
        if (isBlock)
            objects.blocks.push_back(std::move(block));
    }
}

// A private connection to the system bus: the process-wide one would keep
// pointing at a bus that went away.
class DiskServiceConnection {
public:
    ~DiskServiceConnection() {
        // The connection is closed explicitly before the handle drops its reference; an error
        // while closing is ignored.
        if (_bus)
            glib().dbusConnectionCloseSync(_bus.get(), nullptr, nullptr);
    }

    bool open(std::string& reason) {
        if (GLibCalls::get() == nullptr) {
            reason = GLibCalls::loadError();
            return false;
        }
        GError* error = nullptr;
        // The system bus address is looked up first so that a fresh connection, authenticating as
        // a client and registering with the bus, can be made instead of sharing the process-wide
        // one.
        GText address(glib().dbusAddressGetForBusSync(G_BUS_TYPE_SYSTEM, nullptr, &error));
        if (address) {
            _bus.reset(glib().dbusConnectionNewForAddressSync(
                address.get(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error));
        }
        // error holds whichever step failed, or stays null; wrapping it frees it on every path.
        GErrorPtr failure(error);
        if (!_bus)
            reason = "no system bus: " + reasonOf(failure.get());
        return _bus != nullptr;
    }

    bool readObjects(ServiceObjects& objects, std::string& reason) {
        GErrorPtr error;
        // GDBus checks the reply against the given type, so an answer of another shape comes back
        // as an error.
        GVariantPtr answer = call(kServiceRoot, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                                  nullptr, variantType("(a{oa{sa{sv}}})"), kQueryTimeoutMs, error);
        if (!answer) {
            reason = "the disk service does not answer: " + reasonOf(error.get());
            return false;
        }
        // Child 0 unwraps the one-element tuple to reach the dictionary of objects.
        GVariantPtr managedObjects(glib().variantGetChildValue(answer.get(), 0));
        collectObjects(managedObjects.get(), objects);
        return true;
    }

    // Calls a method of the service that takes only the options, with
    // interactive authorisation ruled out.
    bool callWithoutInteraction(const std::string& path, const char* interface, const char* method,
                                GErrorPtr& error) {
        // Passing the builder to variantNew ends it and places its dictionary in the parameter
        // tuple.
        GVariantBuilder options;
        glib().variantBuilderInit(&options, G_VARIANT_TYPE_VARDICT);
        glib().variantBuilderAdd(&options, "{sv}", "auth.no_user_interaction",
                                 glib().variantNewBoolean(TRUE));
        return call(path.c_str(), interface, method, glib().variantNew("(a{sv})", &options), nullptr,
                    kChangeTimeoutMs, error) != nullptr;
    }

private:
    GVariantPtr call(const char* path, const char* interface, const char* method, GVariant* parameters,
                     const GVariantType* answerType, int timeoutMs, GErrorPtr& error) {
        GError* failure = nullptr;
        // The failure, or null on success, replaces whatever error held, so a caller reusing the
        // handle sees only the latest call's error.
        GVariantPtr answer(glib().dbusConnectionCallSync(_bus.get(), kServiceName, path, interface, method,
                                                         parameters, answerType, G_DBUS_CALL_FLAGS_NONE,
                                                         timeoutMs, nullptr, &failure));
        error.reset(failure);
        return answer;
    }

    GObjectPtr<GDBusConnection> _bus;
};

bool unmountWhenNotBusy(DiskServiceConnection& service, const std::string& block, int attempts,
                        int intervalMs, std::string& reason) {
    // Counting starts at 1, so attempts of 0 or 1 both give a single try; with attempts 3 and
    // intervalMs 500, a busy device is tried three times over about a second.
    for (int attempt = 1;; ++attempt) {
        GErrorPtr error;
        if (service.callWithoutInteraction(block, kFilesystemInterface, "Unmount", error))
            return true;
        if (!isRemoteError(error.get(), kBusyError) || attempt >= attempts) {
            reason = reasonOf(error.get());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
}

// Powers off or ejects the drive once none of its file systems is mounted;
// the reason it did not, empty when it did or had nothing to do.
std::string releaseDrive(DiskServiceConnection& service, const std::string& drivePath,
                         const std::string& unmountedBlock) {
    std::string reason;
    ServiceObjects objects;
    // An empty path or the root path means the block has no drive; the objects are read again
    // because the unmount changed the mount points, and a read failure's text is returned.
    if (drivePath.empty() || drivePath == kNoDrive || !service.readObjects(objects, reason))
        return reason;
    const auto drive = objects.drives.find(drivePath);
    // A drive missing from the answer, or one still holding a mounted file system, counts as
    // nothing to do.
    if (drive == objects.drives.end() || objects.otherFileSystemMounted(drivePath, unmountedBlock))
        return "";
    // A removable drive that can power off is powered off even when it is also ejectable;
    // otherwise an ejectable drive is ejected, and a drive that is neither is left as it is.
    const char* method = drive->second.removable && drive->second.canPowerOff ? "PowerOff"
                         : drive->second.ejectable                            ? "Eject"
                                                                              : nullptr;
    GErrorPtr error;
    if (method != nullptr && !service.callWithoutInteraction(drivePath, kDriveInterface, method, error))
        return std::string(method) + " of " + drivePath + ": " + reasonOf(error.get());
    return "";
}

} // namespace

DiskServiceEject ejectThroughDiskService(const std::string& mountPoint, int attempts, int intervalMs) {
    DiskServiceEject result;
    DiskServiceConnection service;
    ServiceObjects objects;
    // Failing to connect or to read the objects leaves the outcome as the result was constructed,
    // with the reason filled in.
    if (!service.open(result.reason) || !service.readObjects(objects, result.reason))
        return result;
    const ServiceBlock* block = objects.blockMountedAt(mountPoint);
    if (block == nullptr) {
        result.reason = "the disk service knows no file system mounted at " + mountPoint;
        return result;
    }
    // Refused is reported only when the unmount itself fails, including when the device is still
    // busy after the last attempt.
    if (!unmountWhenNotBusy(service, block->path, attempts, intervalMs, result.reason)) {
        result.outcome = DiskServiceEject::Outcome::Refused;
        return result;
    }
    result.outcome = DiskServiceEject::Outcome::Unmounted;
    // block points into objects, which lives until return; a failed release still reports
    // Unmounted, with the reason saying what went wrong.
    result.reason = releaseDrive(service, block->drive, block->path);
    return result;
}

} // namespace ZK::Platform
