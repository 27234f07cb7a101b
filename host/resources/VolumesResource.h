#pragma once

#include "resources/HostResource.h"

#include "Volumes/VolumeEventMonitor.h"

#include <functional>

class Serializable;

// "volumes": GET answers the descriptions of the mounted volumes. While the
// resource watches (start to stop), every volume mounted or unmounted is
// raised as the event "volume.mounted" or "volume.unmounted" with the
// volume's description.
class VolumesResource : public HostResource, private ZK::VolumeNotificationListener {
public:
    using EventSender = std::function<void(const char* name, Serializable* payload)>;

    VolumesResource(const AccessToken& token, EventSender sendEvent);
    ~VolumesResource() override;

    std::uint16_t handleGet(const RefPtr<ZK::ServerRequest>& request) override;

    // Starts and stops the volume monitor; once stop returns no event is
    // raised any more.
    bool startWatching();
    void stopWatching();

private:
    void onVolumeMounted(const ZK::VolumeMountedNotification& notification) override;
    void onVolumeUnmounted(const ZK::VolumeUnmountedNotification& notification) override;

    EventSender _sendEvent;
    ZK::VolumeEventMonitor _monitor;
};
