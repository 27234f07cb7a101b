/*
 * Test doubles for the volume monitor. The fixture environment reads its mount table from a
 * fixture file and answers disk space and device facts from maps the test fills. The recording
 * listener stores each mounted or unmounted notification under a mutex and wakes any thread
 * blocked in waitForEvents. startPastPresentVolumes registers the listener before it starts the
 * monitor, waits for the announcements of the volumes already present and drops them, so a test
 * sees only the changes it makes.
 */
#include "VolumeTestSupport.h"

#include <cstdio>
#include <fstream>

namespace ZK::Test {

bool FixtureVolumeEnvironment::readMountTable(std::vector<Platform::MountEntry>& table,
                                              std::string& error) const {
    return Platform::readMountTable(_mountInfoPath, table, error);
}

std::unique_ptr<Platform::MountTableWatch>
FixtureVolumeEnvironment::watchMountTable(std::string& error) const {
    return Platform::watchMountInfoFile(_mountInfoPath, error);
}

bool FixtureVolumeEnvironment::readDiskSpace(const std::string& mountPoint, std::uint64_t& capacity,
                                             std::uint64_t& available) const {
    auto found = space.find(mountPoint);
    // A mount point missing from space yields zero for both figures and returns false.
    capacity = found != space.end() ? found->second.first : 0;
    available = found != space.end() ? found->second.second : 0;
    return found != space.end();
}

Platform::BlockDeviceFacts
FixtureVolumeEnvironment::readDeviceFacts(const Platform::MountEntry& mount) const {
    auto found = devices.find(mount.source);
    // A source missing from devices yields default-constructed facts.
    return found != devices.end() ? found->second : Platform::BlockDeviceFacts();
}

void FixtureVolumeEnvironment::replaceTable(const std::string& content) const {
    const std::string next = _mountInfoPath + ".next";
    // The temporary stream is closed at the end of this statement, so the content is flushed
    // before the rename puts it in place.
    std::ofstream(next, std::ios::binary) << content;
    std::rename(next.c_str(), _mountInfoPath.c_str());
}

void RecordingVolumeListener::onVolumeMounted(const VolumeMountedNotification& notification) {
    record(true, notification);
}

void RecordingVolumeListener::onVolumeUnmounted(const VolumeUnmountedNotification& notification) {
    record(false, notification);
}

void RecordingVolumeListener::record(bool mounted, const VolumeNotification& notification) {
    std::lock_guard<std::mutex> lock(_mutex);
    _events.push_back({mounted, notification.getVolumeInfo()});
    _arrived.notify_all();
}

bool RecordingVolumeListener::waitForEvents(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(_mutex);
    // The predicate also counts events recorded before the wait began. It returns true once count
    // is reached and false on timeout, and it returns true at once for a count of zero.
    return _arrived.wait_for(lock, timeout, [&] { return _events.size() >= count; });
}

std::vector<VolumeEvent> RecordingVolumeListener::events() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _events;
}

std::vector<VolumeEvent> RecordingVolumeListener::takeEvents() {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<VolumeEvent> taken;
    // Swapping leaves the list empty, so the next waitForEvents counts only newer events.
    taken.swap(_events);
    return taken;
}

std::vector<std::string> mountPathsOf(const std::vector<VolumeEvent>& events, bool mounted) {
    std::vector<std::string> paths;
    for (const VolumeEvent& event : events) {
        if (event.mounted == mounted)
            paths.push_back(event.volume.getMountPath());
    }
    return paths;
}

bool startPastPresentVolumes(VolumeEventMonitor& monitor, RecordingVolumeListener& listener,
                             std::size_t& present) {
    std::vector<std::string> attached;
    present = monitor.listAttachedVolumes(attached);
    monitor.addListener(&listener);
    // The listener is added before start, so no announcement is missed; with no volumes present,
    // waitForEvents(0) succeeds at once.
    if (!monitor.start() || !listener.waitForEvents(present))
        return false;
    listener.takeEvents();
    return true;
}

} // namespace ZK::Test
