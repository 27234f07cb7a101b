#pragma once

#include "resources/HostResource.h"
#include <ZKFramework/Volumes/VolumeEventMonitor.h>

#include <memory>

namespace ZK {
class EventOutlet;
}

// "volumes": GET answers the descriptions of the mounted volumes (read on
// the file-system pool). POST eject {"path": resource} ejects the removable
// volume mounted there and answers {"path"}, or 500 with why it was not
// ejected (the disk service's or the system's words). While the resource
// watches (start to stop), every volume mounted or unmounted is raised as
// the event "volume.mounted" or "volume.unmounted" with the volume's
// description.
class VolumesResource : public HostResource, private ZK::VolumeNotificationListener {
public:
    VolumesResource(const AccessToken& token, ZK::BlockingWorkPool& fileWork,
                    std::shared_ptr<ZK::EventOutlet> events);
    ~VolumesResource() override;

    std::uint16_t handleGet(const RefPtr<ZK::ServerRequest>& request) override;

    // Starts and stops the volume monitor and the ejects; once stop returns
    // no event is raised any more and no eject starts.
    bool startWatching();
    void stopWatching();

protected:
    std::uint16_t handleAuthorized(const RefPtr<ZK::ServerRequest>& request) override;

private:
    std::uint16_t eject(const RefPtr<ZK::ServerRequest>& request);

    void onVolumeMounted(const ZK::VolumeMountedNotification& notification) override;
    void onVolumeUnmounted(const ZK::VolumeUnmountedNotification& notification) override;

    std::shared_ptr<ZK::EventOutlet> _events;
    ZK::VolumeEventMonitor _monitor;
    // An eject waits for a busy volume longer than the file-system pool's
    // deadline allows, so ejects have a pool of their own.
    ZK::BlockingWorkPool _ejects;
};
