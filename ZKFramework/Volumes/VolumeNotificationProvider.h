#pragma once

#include <ZKFramework/Mutex.h>
#include <ZKFramework/Volumes/VolumeNotification.h>

#include <set>

namespace ZK {

// A set of listeners (not owned) told of volume events under one lock. The
// lock is recursive, so a listener may add or remove listeners from inside
// its callback.
class VolumeNotificationProvider {
public:
    VolumeNotificationProvider() = default;
    VolumeNotificationProvider(const VolumeNotificationProvider&) = delete;
    VolumeNotificationProvider& operator=(const VolumeNotificationProvider&) = delete;
    virtual ~VolumeNotificationProvider() = default;

    // Tells every listener that a volume arrived.
    virtual void notifyMounted(const VolumeMountedNotification& notification);
    // Tells every listener that a volume went.
    virtual void notifyUnmounted(const VolumeUnmountedNotification& notification);
    // A listener is held once; null is ignored.
    virtual void addListener(VolumeNotificationListener* listener);
    // Removes a listener.
    virtual void removeListener(VolumeNotificationListener* listener);

private:
    // Calls each listener in the set's order; the lock is held.
    template <typename Call> void forEachListener(const Call& call);

    Mutex _lock;
    std::set<VolumeNotificationListener*> _listeners;
};

} // namespace ZK
