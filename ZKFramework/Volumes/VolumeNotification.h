#pragma once

#include "Volumes/VolumeInfo.h"

#include <ctime>
#include <string>

namespace ZK {

// A volume event: the description of the volume and when the event was
// made (seconds since the epoch). The type tells which event it is.
class VolumeNotification {
public:
    explicit VolumeNotification(const VolumeInfo& volume) : _volume(volume), _time(std::time(nullptr)) {}
    virtual ~VolumeNotification() = default;

    const std::string& getText() const { return _text; }
    const VolumeInfo& getVolumeInfo() const { return _volume; }
    std::time_t getTime() const { return _time; }

private:
    std::string _text;
    VolumeInfo _volume;
    std::time_t _time;
};

class VolumeMountedNotification : public VolumeNotification {
public:
    using VolumeNotification::VolumeNotification;
};

class VolumeUnmountedNotification : public VolumeNotification {
public:
    using VolumeNotification::VolumeNotification;
};

// Receives volume events on the monitor's thread, while the provider's lock
// is held.
class VolumeNotificationListener {
public:
    virtual ~VolumeNotificationListener() = default;
    virtual void onVolumeMounted(const VolumeMountedNotification& notification) = 0;
    virtual void onVolumeUnmounted(const VolumeUnmountedNotification& notification) = 0;
};

} // namespace ZK
