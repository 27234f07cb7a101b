#include "resources/VolumesResource.h"

#include "Files/FileActionHelper.h"
#include "Volumes/VolumeInfo.h"

#include <sstream>
#include <vector>

VolumesResource::VolumesResource(const AccessToken& token, EventSender sendEvent)
    : HostResource("volumes", token), _sendEvent(std::move(sendEvent)) {
    _monitor.addListener(this);
}

VolumesResource::~VolumesResource() {
    stopWatching();
    _monitor.removeListener(this);
}

std::uint16_t VolumesResource::handleGet(const RefPtr<ZK::ServerRequest>& request) {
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
    return replyJsonText(request, text.str());
}

bool VolumesResource::startWatching() {
    return _monitor.start();
}

void VolumesResource::stopWatching() {
    _monitor.stop();
}

void VolumesResource::onVolumeMounted(const ZK::VolumeMountedNotification& notification) {
    ZK::VolumeInfo volume = notification.getVolumeInfo();
    _sendEvent("volume.mounted", &volume);
}

void VolumesResource::onVolumeUnmounted(const ZK::VolumeUnmountedNotification& notification) {
    ZK::VolumeInfo volume = notification.getVolumeInfo();
    _sendEvent("volume.unmounted", &volume);
}
