/*
 * Watches the mount table on a thread of its own and turns each change into notifications of
 * volumes mounted and unmounted. start makes the watch and the thread. threadMain calls refresh
 * once at the start and again after each change notice, until stop signals it or the wait fails.
 * refresh compares the attached volumes in the table with _attached, its map of volume key to
 * mount point, and reports the volumes that are gone before describing the new ones. _knownVolumes
 * and _usageCounts are shared with other threads under _tableLock, and stop clears them after
 * joining the thread.
 */
#include <ZKFramework/Volumes/VolumeEventMonitor.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Platform/ThreadName.h>
#include <ZKFramework/Volumes/VolumeQuery.h>

#include <algorithm>
#include <set>

namespace ZK {

VolumeEventMonitor::VolumeEventMonitor(const VolumeEnvironment& environment)
    : _environment(environment), _log(Logger::getInstance().getComponent("VolumeEventMonitor")) {}

VolumeEventMonitor::~VolumeEventMonitor() {
    stop();
}

bool VolumeEventMonitor::start() {
    Mutex::ScopedLock lock(_lifecycleLock);
    // The thread is still running, so a second start changes nothing.
    if (_thread.joinable())
        return false;
    std::string error;
    // The watch is made here, on the caller's thread, so that a table that cannot be watched shows
    // in start's result.
    std::unique_ptr<Platform::MountTableWatch> watch = _environment.watchMountTable(error);
    if (!watch) {
        _log->warning("Failed to register for mount table notifications: ", error);
        return false;
    }
    // Resets the stop event and the flag, so a monitor that was stopped can start again.
    _stopEvent.clear();
    _stopping = false;
    _thread = std::thread(&VolumeEventMonitor::threadMain, this, std::move(watch));
    return true;
}

bool VolumeEventMonitor::stop() {
    // Joining its own thread cannot work, so a stop called from the monitor thread, for instance
    // by a notification listener, is refused.
    if (!ZK_VERIFY(_monitorThreadId.load() != std::this_thread::get_id()))
        return false;
    Mutex::ScopedLock lock(_lifecycleLock);
    if (_thread.joinable()) {
        // Set before the signal so that a refresh in progress stops announcing volumes.
        _stopping = true;
        _stopEvent.signal();
        _thread.join();
    }
    // Cleared only after the join, so no refresh can add entries back; this also runs when no
    // thread was started.
    Mutex::ScopedLock tables(_tableLock);
    _knownVolumes.clear();
    _usageCounts.clear();
    return true;
}

void VolumeEventMonitor::threadMain(std::unique_ptr<Platform::MountTableWatch> watch) {
    _monitorThreadId = std::this_thread::get_id();
    Platform::setCurrentThreadName("VolumeMonitor");
    // Emptied so that, after a restart, the first refresh reports every attached volume as
    // mounted.
    _attached.clear();
    refresh();
    for (;;) {
        const Platform::WaitResult result = Platform::waitForChangeOrStop(*watch, _stopEvent);
        if (result == Platform::WaitResult::Stopped)
            break;
        if (result == Platform::WaitResult::Failed) {
            _log->warning("Waiting for mount table changes failed; volume event monitoring stops");
            break;
        }
        watch->consume();
        refresh();
    }
    // Clears the id, so a later stop from this same thread is no longer refused.
    _monitorThreadId = std::thread::id();
}

void VolumeEventMonitor::refresh() {
    std::vector<Platform::MountEntry> table;
    std::string error;
    if (!_environment.readMountTable(table, error)) {
        _log->warning("Failed to list attached volumes: ", error);
        return;
    }
    std::set<std::string> present;
    for (const Platform::MountEntry& mount : table) {
        if (isAttachedVolume(mount))
            present.insert(makeVolumeKey(mount));
    }
    // Removals are handled before additions, and every one is reported even while stopping.
    for (auto it = _attached.begin(); it != _attached.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        handleUnmount(it->first, it->second);
        it = _attached.erase(it);
    }
    VolumeDescriber describer(_environment);
    for (const Platform::MountEntry& mount : table) {
        if (_stopping)
            return;
        // emplace fails for a key that is already attached, so each volume is announced once; of
        // two table entries with the same key, only the first one's target is kept.
        if (!isAttachedVolume(mount) || !_attached.emplace(makeVolumeKey(mount), mount.target).second)
            continue;
        VolumeInfo volume;
        describer.describe(mount, volume);
        notifyMounted(VolumeMountedNotification(volume));
    }
}

void VolumeEventMonitor::handleUnmount(const std::string& key, const std::string& mountPoint) {
    // The volume is gone: what was known of it at its mount is all there is.
    VolumeInfo volume;
    {
        Mutex::ScopedLock lock(_tableLock);
        // Without an entry, for instance after stop cleared the table, listeners get a VolumeInfo
        // with only its key and path set.
        auto known = _knownVolumes.find(key);
        if (known != _knownVolumes.end())
            volume = *known->second;
    }
    volume.setVolumeKey(key);
    volume.setMountPath(mountPoint);
    notifyUnmounted(VolumeUnmountedNotification(volume));
}

void VolumeEventMonitor::notifyMounted(const VolumeMountedNotification& notification) {
    {
        Mutex::ScopedLock lock(_tableLock);
        const VolumeInfo& volume = notification.getVolumeInfo();
        // The copy is stored before listeners run, so getKnownVolumes already includes the volume
        // when they are called.
        _knownVolumes[volume.getVolumeKey()] = RefPtr<VolumeInfo>(new VolumeInfo(volume));
    }
    VolumeNotificationProvider::notifyMounted(notification);
}

void VolumeEventMonitor::notifyUnmounted(const VolumeUnmountedNotification& notification) {
    {
        Mutex::ScopedLock lock(_tableLock);
        _knownVolumes.erase(notification.getVolumeInfo().getVolumeKey());
    }
    VolumeNotificationProvider::notifyUnmounted(notification);
}

size_t VolumeEventMonitor::listAttachedVolumes(std::vector<std::string>& out) {
    out.clear();
    std::vector<Platform::MountEntry> table;
    std::string error;
    // Reads the table afresh instead of using _attached, so this works while the thread is not
    // running.
    if (!_environment.readMountTable(table, error)) {
        _log->warning("Failed to list attached volumes: ", error);
        return 0;
    }
    for (const Platform::MountEntry& mount : table) {
        if (isAttachedVolume(mount))
            out.push_back(mount.target);
    }
    return out.size();
}

std::vector<VolumeInfo> VolumeEventMonitor::getKnownVolumes() const {
    Mutex::ScopedLock lock(_tableLock);
    std::vector<VolumeInfo> volumes;
    for (const auto& entry : _knownVolumes)
        volumes.push_back(*entry.second);
    return volumes;
}

int VolumeEventMonitor::getUsageCount(const VolumeInfo& volume) const {
    Mutex::ScopedLock lock(_tableLock);
    auto found = _usageCounts.find(volume.getMountPath());
    // Counts are kept by mount path; a path never counted gives 0.
    return found != _usageCounts.end() ? found->second : 0;
}

int VolumeEventMonitor::addUsageCount(const VolumeInfo& volume, int amount) {
    Mutex::ScopedLock lock(_tableLock);
    int& count = _usageCounts[volume.getMountPath()];
    // The sum is formed in long long so the addition does not overflow int, and it is floored at
    // 0: a count of 2 with amount -5 gives 0.
    count = static_cast<int>(std::max<long long>(0, static_cast<long long>(count) + amount));
    return count;
}

} // namespace ZK
