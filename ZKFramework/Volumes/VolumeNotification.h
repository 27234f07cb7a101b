#pragma once

#include <ZKFramework/Volumes/VolumeInfo.h>

#include <ctime>
#include <string>

namespace ZK {

// A volume event: the description of the volume and when the event was
// made (seconds since the epoch). The type tells which event it is.
class VolumeNotification {
public:
    // An event about volume, made now.
    explicit VolumeNotification(const VolumeInfo& volume) : _volume(volume), _time(std::time(nullptr)) {}
    virtual ~VolumeNotification() = default;

    // A text that goes with the event; the monitor leaves it empty.
    const std::string& getText() const { return _text; }
    // The volume.
    const VolumeInfo& getVolumeInfo() const { return _volume; }
    // When the event was made.
    std::time_t getTime() const { return _time; }

private:
    std::string _text;
    VolumeInfo _volume;
    std::time_t _time;
};

class VolumeMountedNotification : public VolumeNotification {
public:
    // An event about volume, made now.
    using VolumeNotification::VolumeNotification;
};

class VolumeUnmountedNotification : public VolumeNotification {
public:
    // An event about volume, made now.
    using VolumeNotification::VolumeNotification;
};

// Receives volume events on the monitor's thread, while the provider's lock
// is held.
class VolumeNotificationListener {
public:
    virtual ~VolumeNotificationListener() = default;
    // A volume arrived.
    virtual void onVolumeMounted(const VolumeMountedNotification& notification) = 0;
    // A volume went.
    virtual void onVolumeUnmounted(const VolumeUnmountedNotification& notification) = 0;
};

} // namespace ZK
