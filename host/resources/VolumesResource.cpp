#include "resources/VolumesResource.h"

#include "AppServer/EventOutlet.h"
#include "Files/FileActionHelper.h"
#include "Volumes/VolumeInfo.h"

#include <sstream>
#include <vector>

VolumesResource::VolumesResource(const AccessToken& token, ZK::BlockingWorkPool& fileWork,
                                 std::shared_ptr<ZK::EventOutlet> events)
    : HostResource("volumes", token, fileWork), _events(std::move(events)) {
    _monitor.addListener(this);
}

VolumesResource::~VolumesResource() {
    stopWatching();
    _monitor.removeListener(this);
}

std::uint16_t VolumesResource::handleGet(const RefPtr<ZK::ServerRequest>& request) {
    // About every mount, so about none in particular.
    return answerFromJob(request, std::string(), [] {
        std::vector<RefPtr<ZK::VolumeInfo>> volumes;
        ZK::FileActionHelper::ListVolumes(volumes);
        std::ostringstream text;
        text << "[";
        bool first = true;
        for (const RefPtr<ZK::VolumeInfo>& volume : volumes) {
            if (!first)
                text << ",";
            first = false;
            volume->writeJsonText(text);
        }
        text << "]";
        return ZK::Answer::json(text.str());
    });
}

bool VolumesResource::startWatching() {
    return _monitor.start();
}

void VolumesResource::stopWatching() {
    _monitor.stop();
}

void VolumesResource::onVolumeMounted(const ZK::VolumeMountedNotification& notification) {
    ZK::VolumeInfo volume = notification.getVolumeInfo();
    _events->sendEvent("volume.mounted", &volume);
}

void VolumesResource::onVolumeUnmounted(const ZK::VolumeUnmountedNotification& notification) {
    ZK::VolumeInfo volume = notification.getVolumeInfo();
    _events->sendEvent("volume.unmounted", &volume);
}
