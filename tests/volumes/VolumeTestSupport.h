#pragma once

#include <ZKFramework/Volumes/VolumeEnvironment.h>
#include <ZKFramework/Volumes/VolumeEventMonitor.h>
#include <ZKFramework/Volumes/VolumeNotification.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZK::Test {

// A mount table read from a mountinfo fixture file (watched for being
// replaced), with fixed device facts and space figures. Fill the maps before
// a monitor starts.
class FixtureVolumeEnvironment : public VolumeEnvironment {
public:
    explicit FixtureVolumeEnvironment(std::string mountInfoPath) : _mountInfoPath(std::move(mountInfoPath)) {}

    bool readMountTable(std::vector<Platform::MountEntry>& table, std::string& error) const override;
    std::unique_ptr<Platform::MountTableWatch> watchMountTable(std::string& error) const override;
    bool readDiskSpace(const std::string& mountPoint, std::uint64_t& capacity,
                       std::uint64_t& available) const override;
    Platform::BlockDeviceFacts readDeviceFacts(const Platform::MountEntry& mount) const override;

    // Replaces the fixture file in one step (written beside it, renamed).
    void replaceTable(const std::string& content) const;

    std::map<std::string, Platform::BlockDeviceFacts> devices;            // by source
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> space; // by mount point

private:
    std::string _mountInfoPath;
};

// One event a listener received.
struct VolumeEvent {
    bool mounted;
    VolumeInfo volume;
};

// Records the events it receives and lets a test wait for them.
class RecordingVolumeListener : public VolumeNotificationListener {
public:
    void onVolumeMounted(const VolumeMountedNotification& notification) override;
    void onVolumeUnmounted(const VolumeUnmountedNotification& notification) override;

    // Waits until at least count events arrived, at most the timeout.
    bool waitForEvents(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<VolumeEvent> events() const;
    // Takes the recorded events out.
    std::vector<VolumeEvent> takeEvents();

private:
    void record(bool mounted, const VolumeNotification& notification);

    mutable std::mutex _mutex;
    std::condition_variable _arrived;
    std::vector<VolumeEvent> _events;
};

// The mount points of the events of one kind, in arrival order.
std::vector<std::string> mountPathsOf(const std::vector<VolumeEvent>& events, bool mounted);

// Starts the monitor with the listener and takes the announcements of the
// volumes already there (present gets their count); false when the monitor
// did not start or they did not all come.
bool startPastPresentVolumes(VolumeEventMonitor& monitor, RecordingVolumeListener& listener,
                             std::size_t& present);

} // namespace ZK::Test
