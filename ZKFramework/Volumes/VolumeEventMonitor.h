#pragma once

#include <ZKFramework/Logging/LoggingComponent.h>
#include <ZKFramework/Mutex.h>
#include <ZKFramework/Platform/MountTableWatch.h>
#include <ZKFramework/RefPtr.h>
#include <ZKFramework/Volumes/VolumeEnvironment.h>
#include <ZKFramework/Volumes/VolumeNotificationProvider.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZK {

// Watches the mount table for volumes that are mounted and unmounted and
// tells the listeners. At start it announces the volumes already attached;
// each later change of the table is compared with the table before it.
//
// Threads: one monitor thread between start and stop; listeners are called
// on it. stop wakes and joins it, so no listener is called once stop has
// returned; a listener must not call stop. A mount that does not answer
// holds the thread for at most Platform::kDiskSpaceDeadline, once (its
// space is then left unknown), and a stop ends a reading of the table
// between two volumes, so stop never waits on a mount for longer. Locks: the table lock (known
// volumes, usage counts) is never held together with the provider's lock.
class VolumeEventMonitor : public VolumeNotificationProvider {
public:
    // A monitor of the volumes that environment shows.
    explicit VolumeEventMonitor(const VolumeEnvironment& environment = VolumeEnvironment::system());
    ~VolumeEventMonitor() override;

    // Starts watching; false when running already or when the mount table
    // cannot be watched (logged).
    bool start();
    // Stops and joins the monitor thread, clears the known volumes and the
    // usage counts; the monitor can be started again. True when stopped.
    bool stop();

    // File the volume under its key (or drop it), then tell the listeners.
    void notifyMounted(const VolumeMountedNotification& notification) override;
    // Drops the volume from its key, then tells the listeners.
    void notifyUnmounted(const VolumeUnmountedNotification& notification) override;

    // Replaces out by the mount points of the attached volumes, in the
    // table's order, and returns their number.
    size_t listAttachedVolumes(std::vector<std::string>& out);

    // Copies of the volumes announced and not yet unmounted, in key order.
    std::vector<VolumeInfo> getKnownVolumes() const;

    // Usage counts per mount point; a change never takes one below 0.
    int getUsageCount(const VolumeInfo& volume) const;
    // Changes the usage count by amount; the new count.
    int addUsageCount(const VolumeInfo& volume, int amount);

private:
    void threadMain(std::unique_ptr<Platform::MountTableWatch> watch);
    // Reads the table and announces what changed since the last reading.
    void refresh();
    void handleUnmount(const std::string& key, const std::string& mountPoint);

    const VolumeEnvironment& _environment;
    LoggingComponent* _log;

    Mutex _lifecycleLock;
    std::thread _thread;
    std::atomic<std::thread::id> _monitorThreadId{};
    Platform::WakeupEvent _stopEvent;
    // Set by stop before it wakes the thread: a reading of the table ends
    // before the next volume.
    std::atomic<bool> _stopping{false};
    // Monitor thread only: key and mount point of each volume of the last
    // reading of the table.
    std::map<std::string, std::string> _attached;

    mutable Mutex _tableLock;
    std::map<std::string, RefPtr<VolumeInfo>> _knownVolumes;
    std::map<std::string, int> _usageCounts;
};

} // namespace ZK
