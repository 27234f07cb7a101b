/*
 * Keeps a set of listener pointers behind one mutex. Each notify method takes that lock and hands
 * the event to every listener through forEachListener. Adding and removing take the same lock, so
 * they cannot interleave with a walk.
 */
#include <ZKFramework/Volumes/VolumeNotificationProvider.h>

namespace ZK {

void VolumeNotificationProvider::notifyMounted(const VolumeMountedNotification& notification) {
    // The lock is held until every listener has returned. An add or remove from another thread
    // therefore waits out the whole walk.
    Mutex::ScopedLock lock(_lock);
    forEachListener([&](VolumeNotificationListener* listener) { listener->onVolumeMounted(notification); });
}

void VolumeNotificationProvider::notifyUnmounted(const VolumeUnmountedNotification& notification) {
    Mutex::ScopedLock lock(_lock);
    forEachListener([&](VolumeNotificationListener* listener) { listener->onVolumeUnmounted(notification); });
}

template <typename Call> void VolumeNotificationProvider::forEachListener(const Call& call) {
    // Walks a copy, so a listener may change the set from its callback; one
    // removed meanwhile is not called any more.
    const std::set<VolumeNotificationListener*> listeners = _listeners;
    for (VolumeNotificationListener* listener : listeners) {
        if (_listeners.count(listener) != 0)
            call(listener);
    }
}

void VolumeNotificationProvider::addListener(VolumeNotificationListener* listener) {
    Mutex::ScopedLock lock(_lock);
    // Inserting a listener that is already present leaves the set unchanged.
    if (listener != nullptr)
        _listeners.insert(listener);
}

void VolumeNotificationProvider::removeListener(VolumeNotificationListener* listener) {
    Mutex::ScopedLock lock(_lock);
    _listeners.erase(listener);
}

} // namespace ZK
