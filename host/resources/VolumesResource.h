#pragma once

#include "Volumes/VolumeEventMonitor.h"
#include "resources/HostResource.h"

#include <memory>

namespace ZK {
class EventOutlet;
}

// "volumes": GET answers the descriptions of the mounted volumes (read on
// the file-system pool). While the resource watches (start to stop), every
// volume mounted or unmounted is raised as the event "volume.mounted" or
// "volume.unmounted" with the volume's description.
class VolumesResource : public HostResource, private ZK::VolumeNotificationListener {
public:
    VolumesResource(const AccessToken& token, ZK::BlockingWorkPool& fileWork,
                    std::shared_ptr<ZK::EventOutlet> events);
    ~VolumesResource() override;

    std::uint16_t handleGet(const RefPtr<ZK::ServerRequest>& request) override;

    // Starts and stops the volume monitor; once stop returns no event is
    // raised any more.
    bool startWatching();
    void stopWatching();

private:
    void onVolumeMounted(const ZK::VolumeMountedNotification& notification) override;
    void onVolumeUnmounted(const ZK::VolumeUnmountedNotification& notification) override;

    std::shared_ptr<ZK::EventOutlet> _events;
    ZK::VolumeEventMonitor _monitor;
};
